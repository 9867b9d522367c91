/*
 * Checks name matching on its own, then extraction from real archives written into temporary
 * folders, then the final rename. The extraction tests put an old file at the destination first,
 * which lets them tell a fresh result from a leftover. Both the resulting files and the exact
 * error texts are compared, so rewording a message in the code under test means changing it here
 * too.
 */
#include "core/setup/tool_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "core/setup/testing/archives.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::ArchiveEntry;
using testing::ArchiveFormat;
using Kind = ArchiveEntry::Kind;

// The near misses each pin one part of the rule. "xbin/ffmpeg" ends with "bin/ffmpeg" but not with
// "/bin/ffmpeg", and "/deno" fails because only the wanted path loses its leading slashes, not the
// entry's name.
TEST(EntryMatches, NamesAgainstWantedPaths) {
  struct Case {
    const char* name;
    const char* wanted;
    bool matches;
  };
  const Case cases[] = {
      {"bin/ffmpeg", "/bin/ffmpeg", true},
      {"ffmpeg-n9.0.1-11-ge47273f4d9-linux64-gpl-9.0/bin/ffmpeg", "/bin/ffmpeg", true},
      {"top\\bin\\ffmpeg", "/bin/ffmpeg", true},
      {"xbin/ffmpeg", "/bin/ffmpeg", false},
      {"bin/ffmpeg.sig", "/bin/ffmpeg", false},
      {"BIN/ffmpeg", "/bin/ffmpeg", false},
      {"deno", "deno", true},
      {"sub/deno", "deno", false},
      {"/deno", "deno", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(entry_matches(c.name, c.wanted), c.matches) << c.name << " / " << c.wanted;
}

TEST(ExtractTool, TakesOnlyAPlainEntryAndNeverALinkOrAClimbingName) {
  struct Case {
    const char* what;
    ArchiveFormat format;
    const char* wanted;
    std::vector<ArchiveEntry> entries;
    std::optional<std::string> extracted;  // none: "wasn't where expected"
  };
  // The climbing and absolute names all end in "/bin/ffmpeg", so entry_matches accepts them and it
  // takes the is_plain_relative check to turn them away. The hard link points at an entry that
  // does exist in the archive, so its failure shows that links aren't followed. The last case
  // shows that a link is passed over without ending the search.
  const Case cases[] = {
      {"ffmpeg under a top folder, tar",
       ArchiveFormat::tar_xz,
       "/bin/ffmpeg",
       {{"ffmpeg-n9/", "", Kind::folder},
        {"ffmpeg-n9/bin/ffprobe", "probe"},
        {"ffmpeg-n9/bin/ffmpeg", "FFMPEG"}},
       "FFMPEG"},
      {"first match wins, zip",
       ArchiveFormat::zip,
       "/bin/ffmpeg",
       {{"a/bin/ffmpeg", "first"}, {"b/bin/ffmpeg", "second"}},
       "first"},
      {"deno at the top, zip",
       ArchiveFormat::zip,
       "deno",
       {{"sub/deno", "nested"}, {"deno", "DENO"}},
       "DENO"},
      {"deno only nested", ArchiveFormat::zip, "deno", {{"sub/deno", "nested"}}, std::nullopt},
      {"a folder of the wanted name",
       ArchiveFormat::zip,
       "/bin/ffmpeg",
       {{"bin/ffmpeg/", "", Kind::folder}},
       std::nullopt},
      {"symbolic link, zip",
       ArchiveFormat::zip,
       "/bin/ffmpeg",
       {{"x/bin/ffmpeg", "/etc/passwd", Kind::symlink}},
       std::nullopt},
      {"symbolic link, tar",
       ArchiveFormat::tar_xz,
       "/bin/ffmpeg",
       {{"x/bin/ffmpeg", "../../../etc/passwd", Kind::symlink}},
       std::nullopt},
      {"hard link, tar",
       ArchiveFormat::tar_xz,
       "/bin/ffmpeg",
       {{"x/other", "data"}, {"x/bin/ffmpeg", "x/other", Kind::hardlink}},
       std::nullopt},
      {"climbing name", ArchiveFormat::zip, "/bin/ffmpeg", {{"../../bin/ffmpeg", "evil"}}, std::nullopt},
      {"climbing name, tar",
       ArchiveFormat::tar_xz,
       "/bin/ffmpeg",
       {{"x/../../bin/ffmpeg", "evil"}},
       std::nullopt},
      {"absolute name", ArchiveFormat::tar_xz, "/bin/ffmpeg", {{"/usr/bin/ffmpeg", "evil"}}, std::nullopt},
      {"link then the real file",
       ArchiveFormat::tar_xz,
       "/bin/ffmpeg",
       {{"a/bin/ffmpeg", "/etc/passwd", Kind::symlink}, {"b/bin/ffmpeg", "REAL"}},
       "REAL"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const auto archive = dir / "tool.download";
    const auto destination = dir / "tool.new";
    testing::write_archive(archive, c.format, c.entries);
    // Present in the failing cases too, where the file must be gone afterwards although nothing
    // was written in its place.
    testing::write_file(destination, "stale from an earlier run");
    // The error begins with the tool's name, so it has to fit the case: "deno wasn't where
    // expected in its download".
    const std::string tool = std::string(c.wanted) == "deno" ? "deno" : "ffmpeg";
    auto done = extract_tool(tool, c.wanted, archive, destination);
    if (c.extracted) {
      // A failed ASSERT leaves the whole test, so later cases don't run; `what` tells which case
      // it was.
      ASSERT_TRUE(done) << c.what << ": " << done.error().text();
      EXPECT_EQ(testing::read_file(destination), *c.extracted) << c.what;
      struct stat info {};
      ASSERT_EQ(::stat(destination.c_str(), &info), 0);
      // The mask drops the file type bits that st_mode also holds, leaving the permissions to
      // compare.
      EXPECT_EQ(info.st_mode & 0777, 0755u) << c.what;
    } else {
      ASSERT_FALSE(done) << c.what;
      EXPECT_EQ(done.error().text(), tool + " wasn't where expected in its download") << c.what;
      EXPECT_FALSE(std::filesystem::exists(destination)) << c.what;
    }
    // Nothing but the archive and at most the destination.
    std::vector<std::string> left;
    // The walk is recursive, so a file placed in a new subfolder would be counted along with that
    // folder. A successful case leaves two names, tool.download and tool.new.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
      left.push_back(entry.path().filename().string());
    EXPECT_LE(left.size(), 2u) << c.what;
  }
}

// Both failures come from reading the archive, not from a search that found nothing.
TEST(ExtractTool, DamagedOrMissingArchiveFails) {
  testing::TempDir dir;
  testing::write_file(dir / "not.zip", "this is not an archive at all");
  testing::write_file(dir / "out", "stale");
  EXPECT_FALSE(extract_tool("deno", "deno", dir / "not.zip", dir / "out"));
  // The old file is deleted before the archive is opened, so it is gone even though no entry could
  // be read.
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  auto missing = extract_tool("deno", "deno", dir / "missing.zip", dir / "out");
  ASSERT_FALSE(missing);
  // extract_tool hands the reader's error on unchanged, without adding the tool's name.
  EXPECT_EQ(missing.error().text(), "it isn't there");
}

// The first call renames tool.new away, so the second has no source and fails without any further
// preparation.
TEST(InstallFile, ReplacesTheTargetOrNamesIt) {
  testing::TempDir dir;
  testing::write_file(dir / "tool.new", "new");
  testing::write_file(dir / "tool", "old");
  ASSERT_TRUE(install_file(dir / "tool.new", dir / "tool"));
  EXPECT_EQ(testing::read_file(dir / "tool"), "new");
  // Makes the temporary folder the home, so that the target's path is shortened to "~/tool" in the
  // message below.
  testing::ScopedEnv home("HOME", dir.path().string());
  auto failed = install_file(dir / "tool.new", dir / "tool");
  ASSERT_FALSE(failed);
  // The message names the target, although it is the source that is missing.
  EXPECT_EQ(failed.error().text(), "install ~/tool: it isn't there");
}

}  // namespace
}  // namespace wq
