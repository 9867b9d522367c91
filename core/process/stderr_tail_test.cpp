/*
 * Fixes which lines the tail keeps and how the home folder is shortened. Each test sets HOME
 * itself, so the expected texts don't depend on who runs it.
 */
#include "core/process/stderr_tail.h"

#include <gtest/gtest.h>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

TEST(StderrTail, TakesTheLastNonBlankLinesInOrder) {
  testing::ScopedEnv home("HOME", "/home/ann");
  // In the first case the walk from the end takes "z" and "y", then stops at the count of 2.
  const struct {
    std::string text;
    std::size_t count;
    std::string tail;
  } cases[] = {
      {"x\n\n  \ny\r\nz\n", 2, "y\nz"},
      {" \n\t\n\n", 3, ""},
      {"", 3, ""},
      {"a\nb\nc\nd", 3, "b\nc\nd"},
      {"only\n\xC2\xA0\n", 2, "only"},
      {"  indented stays  \nlast\r", 2, "  indented stays  \nlast\r"},
      {"ERROR: /home/ann/x failed\n", 3, "ERROR: ~/x failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(stderr_tail(c.text, c.count), c.tail) << c.text;
}

TEST(HideHomeDir, ReplacesEveryOccurrenceOfTheHomeFolder) {
  {
    testing::ScopedEnv home("HOME", "/home/ann/");
    EXPECT_EQ(hide_home_dir("/home/ann/a.txt and /home/ann"), "~/a.txt and ~");
    EXPECT_EQ(hide_home_dir("/home/anna/b"), "~a/b");  // no check at the end of the match
    EXPECT_EQ(hide_home_dir("/HOME/ann/a"), "/HOME/ann/a");
  }
  // Slashes alone are stripped down to nothing, and the replacement is then skipped.
  for (const char* value : {"///", ""}) {
    testing::ScopedEnv home("HOME", value);
    EXPECT_EQ(hide_home_dir("/x/y"), "/x/y");
  }
  testing::ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(hide_home_dir("/home/ann/a"), "/home/ann/a");
}

}  // namespace
}  // namespace wq
