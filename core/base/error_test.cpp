/*
 * Checks how errors read and what they carry: context order, kinds, errno phrases and paths
 * shortened against HOME. Where it can, the errno test provokes the failure with a real system
 * call in a temporary folder; other values are passed in directly.
 */
#include "core/base/error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace wq {
namespace {

TEST(ErrorTest, TextShowsOutermostContextFirst) {
  Error error("disk I/O error");
  // On a named error, context() changes it in place and returns a reference, so the calls chain
  // and the second phrase ends up outermost.
  error.context("read the header").context("open the library at ~/x");
  EXPECT_EQ(error.text(), "open the library at ~/x: read the header: disk I/O error");
  EXPECT_EQ(Error("That VOD is gone.").text(), "That VOD is gone.");
}

TEST(ErrorTest, ResultCarriesContextAndKind) {
  Result<int> failed = fail("boom");
  // with_context takes the result by value, so its answer has to be assigned back for the phrase
  // to show.
  failed = with_context(failed, "run yt-dlp");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "run yt-dlp: boom");
  EXPECT_TRUE(Error::canceled().is_canceled());
  EXPECT_FALSE(failed.error().is_canceled());
  EXPECT_EQ(with_context(Result<int>(3), "x").value(), 3);
}

// Each cause provoked by a real call where one can be (the tests run as root,
// so no permission is ever refused), and the phrase the user reads after the
// sentence of what failed.
TEST(ErrorTest, ASystemErrorIsAShortPhraseOfOurs) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("wq-error-test-" + std::to_string(::getpid()));
  // Process ids are reused, so a run that ended early may have left this folder behind.
  fs::remove_all(folder);
  fs::create_directories(folder / "full");
  {
    std::FILE* file = std::fopen((folder / "file").c_str(), "w");
    ASSERT_TRUE(file);
    std::fclose(file);
  }
  // The link's target is the link itself, so opening it fails with ELOOP.
  fs::create_symlink(folder / "loop", folder / "loop");
  // errno means something only after a failed call. A call that unexpectedly succeeds gives 0,
  // whose phrase is "the system's error 0", so its case fails.
  const auto failed_errno = [](int result) { return result < 0 ? errno : 0; };
  struct Case {
    const char* what;
    std::function<int()> call;
    const char* phrase;
  };
  const Case cases[] = {
      {"open a missing file", [&] { return failed_errno(::open((folder / "gone").c_str(), O_RDONLY)); },
       "it isn't there"},
      {"write to a folder", [&] { return failed_errno(::open(folder.c_str(), O_WRONLY)); }, "it's a folder"},
      {"make a folder that is there", [&] { return failed_errno(::mkdir(folder.c_str(), 0700)); },
       "something of that name is already there"},
      {"go through a file", [&] { return failed_errno(::open((folder / "file" / "x").c_str(), O_RDONLY)); },
       "a folder on its way isn't a folder"},
      {"follow a link to itself", [&] { return failed_errno(::open((folder / "loop").c_str(), O_RDONLY)); },
       "its links lead round in a circle"},
      {"a name too long",
       [&] { return failed_errno(::open((folder / std::string(300, 'n')).c_str(), O_RDONLY)); },
       "its name is too long"},
      {"remove a folder with something in it", [&] { return failed_errno(::rmdir(folder.c_str())); },
       "the folder isn't empty"},
      {"write to a full disk",
       [&] {
         // /dev/full opens like any file, but writing to it fails with ENOSPC.
         const int fd = ::open("/dev/full", O_WRONLY);
         // -1 matches no phrase in the table, so a system without this device fails the case
         // instead of passing it unnoticed.
         if (fd < 0) return -1;
         // Read before close, which may change errno.
         const int error = failed_errno(static_cast<int>(::write(fd, "x", 1)));
         ::close(fd);
         return error;
       },
       "the disk is full"},
  };
  for (const Case& c : cases) {
    const int errno_value = c.call();
    EXPECT_EQ(Error::system(errno_value).text(), c.phrase) << c.what;
    EXPECT_EQ(Error::system(errno_value).system_errno(), errno_value) << c.what;
  }
  fs::remove_all(folder);

  // Those no call here can provoke: each its own phrase, none the system's
  // text, none capitalised, as it follows a sentence after ": ".
  std::set<std::string> phrases;
  // EPERM, ENFILE and ETXTBSY share a phrase with a value listed here, so adding one would break
  // the uniqueness check below.
  for (const int errno_value : {EACCES, EROFS, EDQUOT, EFBIG, EIO, EXDEV, EBUSY, EMFILE, ENOMEM, EAGAIN}) {
    const std::string phrase = system_error_phrase(errno_value);
    EXPECT_NE(phrase, std::strerror(errno_value));
    EXPECT_TRUE(!phrase.empty() && phrase[0] >= 'a' && phrase[0] <= 'z') << phrase;
    // insert answers false in `second` when an earlier value already gave this phrase.
    EXPECT_TRUE(phrases.insert(phrase).second) << phrase;
  }
  EXPECT_EQ(system_error_phrase(EROFS), "the disk can only be read");
  EXPECT_EQ(system_error_phrase(EXDEV), "it's on another disk");
  EXPECT_EQ(system_error_phrase(4000), "the system's error 4000");
  // Goes through the error_code overload, whose value here is ENOSPC.
  EXPECT_EQ(system_error(std::make_error_code(std::errc::no_space_on_device)).text(), "the disk is full");
}

// HOME is set with a trailing slash, which must be dropped before matching; /home/anne begins with
// the same letters but is another folder.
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
