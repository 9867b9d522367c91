/*
 * Tests how file names map to VOD ids and how that mapping steers deletion, which site names count
 * as our own, and when an information file is reused. The disk tests build their own temporary
 * root, let the functions work on real files and compare what is left behind. For the information
 * file the number of resolver calls tells reuse from a fresh write.
 */
#include "core/library_files/media_files.h"

#include <gtest/gtest.h>

#include "core/store/paths.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

TEST(MediaFiles, IdsFromFileNames) {
  const struct {
    const char* name;
    std::optional<int64_t> id;
  } cases[] = {
      {"Stream [123].mp4", 123},
      {"Stream [12] part [34].mkv", 34},
      {"Stream [12].part1 [x].mkv", 12},
      {"42.mp4", 42},
      {"Clip [42]", 42},
      {"Clip [42]x.mp4", std::nullopt},
      {"[42].mp4", std::nullopt},
      {"+42.mp4", std::nullopt},
      {"-42.mp4", std::nullopt},
      {"42.part", 42},
      {"42", std::nullopt},
      {"A [99999999999999999999].mp4", std::nullopt},
      {"A [7] [8]x.mp4", std::nullopt},
      {"9 [7] b [8]", 8},
  };
  // In "Stream [12].part1 [x].mkv" the last brackets hold no digits, so the id comes from [12],
  // which stands before a dot. The long run of nines exceeds int64_t and gives no id.
  for (const auto& c : cases) EXPECT_EQ(vod_id_in_file_name(c.name), c.id) << c.name;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives entries in no set order, so the names are sorted to compare with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MediaFiles, DeletingAVodsMediaAndAStretchsWorkFiles) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  for (const char* name :
       {"42.mp4", "Talk [42].mkv", "42.f137.mp4.part", "420.mp4.part", "Talk [4].mkv", "notes.txt"})
    testing::write_file(media_dir(root) / name, "x");
  // This folder's name carries the id 42 too, so only its being a folder spares it.
  fs::create_directories(media_dir(root) / "42.folder");
  delete_vod_media(root, 42);
  EXPECT_EQ(names_in(media_dir(root)),
            (std::vector<std::string>{"42.folder", "420.mp4.part", "Talk [4].mkv", "notes.txt"}));

  // "42.s7" alone stays because neither "." nor "-" follows the stem, and "42.s70.m4a" because a
  // digit does.
  for (const char* name : {"42.s7.m4a", "42.s7.m4a.part", "42.s7-x", "42.s70.m4a", "42.info.json", "42.s7"})
    testing::write_file(work_dir(root) / name, "x");
  fs::create_directories(work_dir(root) / "42.s7.d");
  fs::create_directory_symlink(work_dir(root) / "42.s7.d", work_dir(root) / "42.s7.link");
  delete_work_files(root, 42, 7);
  EXPECT_EQ(names_in(work_dir(root)),
            (std::vector<std::string>{"42.info.json", "42.s7", "42.s7.d", "42.s7.link", "42.s70.m4a"}));
  delete_work_files(dir / "missing", 1, 1);  // an unreadable folder is passed over
}

TEST(MediaFiles, OtherSites) {
  for (const char* own : {"twitch", "local", "kick", "youtube"}) EXPECT_FALSE(is_other_site(own)) << own;
  for (const char* other : {"Twitch", "vimeo", ""}) EXPECT_TRUE(is_other_site(other)) << other;
}

TEST(MediaFiles, InfoFileIsReusedForHalfAnHour) {
  testing::TempDir dir;
  const fs::path info = info_json_path(dir.path(), 5);
  int resolved = 0;
  const ResolveInto resolve = [&](const fs::path& path) -> Result<void> {
    ++resolved;
    testing::write_file(path, "{}");
    return {};
  };
  const struct {
    std::chrono::minutes age;
    int resolves;
  } cases[] = {{std::chrono::minutes(29), 0}, {std::chrono::minutes(31), 1}, {std::chrono::minutes(-5), 0}};
  for (const auto& c : cases) {
    testing::write_file(info, "{}");
    // An age of -5 minutes puts the write time 5 minutes into the future, which still counts as
    // fresh.
    fs::last_write_time(info, fs::file_time_type::clock::now() - c.age);
    resolved = 0;
    EXPECT_EQ(fresh_info_json(dir.path(), 5, resolve).value(), info);
    EXPECT_EQ(resolved, c.resolves) << c.age.count();
  }
  // With the file gone, reuse can't hide the failing resolver.
  fs::remove(info);
  auto refused =
      fresh_info_json(dir.path(), 5, [](const fs::path&) -> Result<void> { return fail("It's gone."); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "It's gone.");
}

}  // namespace
}  // namespace wq
