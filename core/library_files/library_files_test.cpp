/*
 * Checks the file name helpers against tables of names, and the listing, size and time helpers
 * against real files in a temporary folder. The tables pair each input with an optional result,
 * where an empty optional means the name must be refused. The disk tests plant entries that differ
 * from a valid one in a single respect, so a dropped check shows up as an extra file or a wrong
 * total.
 */
#include "core/library_files/library_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/library_files/media_types.h"
#include "core/store/testing/temp_library.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// The extension keeps its case while the MIME lookup ignores it, as "MP4" shows. A leading dot
// starts no extension, and "mpeg" is an extension without a MIME type, so the two results can
// differ.
TEST(LibraryFilesTest, ExtensionsAndMimeTypes) {
  struct Case {
    const char* path;
    std::optional<std::string_view> ext;
    std::optional<std::string_view> mime;
  } cases[] = {
      {"/m/a.MP4", "MP4", "video/mp4"},      {"/m/a.ts", "ts", "video/mp2t"},
      {"/m/a.b.opus", "opus", "audio/ogg"},  {"/m/.mp4", std::nullopt, std::nullopt},
      {"/m/a.mpeg", "mpeg", std::nullopt},   {"/m/12", std::nullopt, std::nullopt},
      {"/m/..", std::nullopt, std::nullopt}, {"/m/a.\xFF", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_extension_of(fs::path(c.path).filename().native()), c.ext) << c.path;
    EXPECT_EQ(mime_for_path(c.path), c.mime) << c.path;
  }
}

// The refused names cover too few and too many dashes, an empty start ("1--2-3"), an id beyond 64
// bits and a byte that is not UTF-8. A plus sign is accepted: "+5" is 5 ms, or 0.005 s.
TEST(LibraryFilesTest, FootageNames) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> id;
    double start, end;
  } cases[] = {
      {"12-5000-65000.mkv", 12, 5.0, 65.0},
      {"12-5000-65000.part.mkv", 12, 5.0, 65.0},
      {"12-+5-7", 12, 0.005, 0.007},
      {"12.mkv", std::nullopt, 0, 0},
      {"12-5000.mkv", std::nullopt, 0, 0},
      {"x-1-2.mkv", std::nullopt, 0, 0},
      {"1-2-3-4.mkv", std::nullopt, 0, 0},
      {"1--2-3.mkv", std::nullopt, 0, 0},
      {"99999999999999999999-1-2.mkv", std::nullopt, 0, 0},
      {"1-2-\xFF.mkv", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    auto span = leading_id_of_file_name(fs::path("/footage") / c.name);
    ASSERT_EQ(span.has_value(), c.id.has_value()) << c.name;
    if (!span) continue;
    EXPECT_EQ(span->vod_id, *c.id);
    EXPECT_DOUBLE_EQ(span->start, c.start);
    EXPECT_DOUBLE_EQ(span->end, c.end);
  }
}

TEST(LibraryFilesTest, ListsTheFinishedFootageOfOneVod) {
  testing::TempFolder dir;
  for (const char* name : {"12-5000-65000.mkv", "12-5000-65000.part.mkv", "13-0-1000.mkv", "notes.txt"})
    std::ofstream(dir.path() / name) << "x";
  // Folder and link both carry names that parse as id 12, so the parser cannot exclude them; the
  // status check has to. The link's target does not exist, which makes fs::status report an error.
  fs::create_directory(dir.path() / "12-0-1.mkv");
  fs::create_symlink(dir.path() / "gone", dir.path() / "12-1-2.mkv");
  auto files = list_files_of_id(dir.path(), 12);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, dir.path() / "12-5000-65000.mkv");
  EXPECT_EQ(files[0].start, 5.0);
  EXPECT_EQ(files[0].end, 65.0);
  EXPECT_TRUE(list_files_of_id(dir.path() / "missing", 12).empty());
}

// Following the link would add the 100000 bytes of "big" to the total. The link itself counts for
// the length of its target path, which is the size lstat gives it.
TEST(LibraryFilesTest, FolderSizeCountsLinksAsThemselves) {
  testing::TempFolder dir;
  fs::create_directories(dir.path() / "lib" / "sub");
  // The unnamed stream is destroyed at the end of the statement, so the bytes are flushed before
  // anything is measured.
  std::ofstream(dir.path() / "lib" / "a") << std::string(1000, 'a');
  std::ofstream(dir.path() / "lib" / "sub" / "b") << std::string(234, 'b');
  fs::create_directories(dir.path() / "big");
  std::ofstream(dir.path() / "big" / "c") << std::string(100000, 'c');
  fs::create_directory_symlink(dir.path() / "big", dir.path() / "lib" / "link");
  std::uint64_t link_size = fs::read_symlink(dir.path() / "lib" / "link").native().size();

  EXPECT_EQ(folder_size(dir.path() / "lib"), 1000 + 234 + link_size);
  EXPECT_EQ(folder_size(dir.path() / "lib" / "a"), 1000u);
  EXPECT_EQ(folder_size(dir.path() / "missing"), 0u);
}

TEST(LibraryFilesTest, TouchSetsTheTimeOfAnExistingFileOnly) {
  testing::TempFolder dir;
  fs::path file = dir.path() / "12-0-1000.mp4";
  std::ofstream(file) << "x";
  auto when = std::chrono::system_clock::from_time_t(1'700'000'000);
  ASSERT_TRUE(touch_file(file, when));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000);
  // The size must still be 1: opening the file for writing must not truncate it.
  EXPECT_EQ(fs::file_size(file), 1u);

  auto missing = touch_file(dir.path() / "missing", when);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "it isn't there");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace wq
