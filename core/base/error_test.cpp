#include "core/base/error.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace wq {
namespace {

TEST(ErrorTest, TextShowsOutermostContextFirst) {
  Error error("disk I/O error");
  error.context("read the header").context("open the library at ~/x");
  EXPECT_EQ(error.text(), "open the library at ~/x: read the header: disk I/O error");
  EXPECT_EQ(Error("That VOD is gone.").text(), "That VOD is gone.");
}

TEST(ErrorTest, ResultCarriesContextAndKind) {
  Result<int> failed = fail("boom");
  failed = with_context(failed, "run yt-dlp");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "run yt-dlp: boom");
  EXPECT_TRUE(Error::canceled().is_canceled());
  EXPECT_FALSE(failed.error().is_canceled());
  EXPECT_EQ(with_context(Result<int>(3), "x").value(), 3);
}

TEST(ErrorTest, HomeRelativeReplacesOnlyAWholeHomePrefix) {
  ::setenv("HOME", "/home/ann/", 1);
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/home/ann", "~"},
      {"/home/ann/.config/x/library.sqlite", "~/.config/x/library.sqlite"},
      {"/home/anne/file", "/home/anne/file"},
      {"/tmp/file", "/tmp/file"},
      // A name that isn't UTF-8 still makes JSON text.
      {"/home/ann/caf\xE9.wav", "~/caf\uFFFD.wav"},
      {"/tmp/\xFF\xFE", "/tmp/\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(home_relative(c.path), c.shown) << c.path;
}

}  // namespace
}  // namespace wq
