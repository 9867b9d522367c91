#include "core/vod_library/thumbnails.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/unix_time.h"
#include "core/store/paths.h"
#include "core/transcription/testing/media_fixtures.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

TEST(Thumbnails, PicturesAreToldByTheirFirstBytes) {
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {"\xFF\xD8\xFF\xE0", "jpg"},    {std::string("\x89PNG\r\n", 6), "png"},
      {"RIFF1234WEBPVP8 ", "webp"},   {"GIF89a", "gif"},
      {"RIFF1234WAVE", std::nullopt}, {"\xFF\xD8", std::nullopt},
      {"<html>", std::nullopt},       {"", std::nullopt}};
  for (const auto& [bytes, extension] : cases) EXPECT_EQ(sniff_image_extension(bytes), extension) << bytes;
}

TEST(Thumbnails, NamesAndDeletingAVodsPictures) {
  for (const char* name : {"17-123.jpg", "17.png", "1-2.webp", "3.gif"})
    EXPECT_TRUE(is_thumbnail_name(name)) << name;
  for (const char* name :
       {"17-1-2.jpg", "17.JPG", "17.jpg.part", "a/17.jpg", "-1.jpg", "17-.png", ".jpg", "x.png"})
    EXPECT_FALSE(is_thumbnail_name(name)) << name;

  testing::RowLibrary library;
  const fs::path folder = thumb_path(library.db().paths.root, "");
  fs::create_directories(folder);
  for (const char* name : {"17-123.jpg", "17.png", "170-1.jpg", "17-123.part"})
    std::ofstream(folder / name) << name;
  delete_vod_thumbs(folder, 17);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"17-123.part", "170-1.jpg"}));

  EXPECT_EQ(*read_thumbnail(library.db().paths.root, "170-1.jpg"), "170-1.jpg");
  EXPECT_EQ(read_thumbnail(library.db().paths.root, "../x.jpg").error().text(), "Not a thumbnail.");
  EXPECT_TRUE(
      read_thumbnail(library.db().paths.root, "9.jpg").error().text().ends_with("No such file or directory"));
}

TEST(Thumbnails, GivingUpIsRecordedAndAPassingFailureOnlyWhenTheVodIsOld) {
  testing::RowLibrary library;
  std::mutex lock;
  const LibraryHandle handle{lock, library.db()};
  HttpAgent agent;
  auto thumb_after = [&](const std::optional<std::string>& url, int64_t age) {
    const int64_t id = library.add_vod("v" + std::to_string(library.scalar("SELECT count(*) FROM vods")));
    library.exec("UPDATE vods SET thumbnail = ?2, added_at = ?3 WHERE id = ?1", id, url,
                 unix_now_seconds() - age);
    int sent = 0;
    make_vod_thumb(handle, agent, id, [&](LibraryDb&) { ++sent; });
    const auto thumb = get_vod(library.db(), id)->value().thumb;
    EXPECT_EQ(sent, thumb ? 1 : 0);
    return thumb;
  };
  EXPECT_EQ(thumb_after(std::nullopt, 0), "");
  EXPECT_EQ(thumb_after("", 0), "");
  // A picture on this computer is never fetched.
  EXPECT_EQ(thumb_after("https://127.0.0.1/x.jpg", 0), "");
  // Not a link: tried again while the VOD is young.
  EXPECT_EQ(thumb_after("pictures/x.jpg", 60), std::nullopt);
  EXPECT_EQ(thumb_after("pictures/x.jpg", kPictureRetrySeconds + 1), "");

  // A VOD whose file can't be read now is tried again later.
  const int64_t local = library.add_vod("local");
  library.exec("UPDATE vods SET source_path = '/x.mp4' WHERE id = ?1", local);
  make_vod_thumb(handle, agent, local, [](LibraryDb&) {});
  EXPECT_EQ(get_vod(library.db(), local)->value().thumb, std::nullopt);

  auto missing = vods_missing_thumbs(handle);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->size(), 2u);  // the young one and the local one
}

TEST(Thumbnails, AFileOfItsOwnGivesAFrameOrNoneForSound) {
  testing::RowLibrary library;
  std::mutex lock;
  const LibraryHandle handle{lock, library.db()};
  HttpAgent agent;
  auto thumb_of = [&](const std::string& name, const std::vector<std::string>& source) {
    const fs::path file = testing::make_media(library.paths().root.parent_path() / name, source);
    const int64_t id = library.add_vod(name);
    library.exec("UPDATE vods SET source_path = ?2 WHERE id = ?1", id, file.string());
    make_vod_thumb(handle, agent, id, [](LibraryDb&) {});
    return get_vod(library.db(), id)->value().thumb;
  };
  const auto video = thumb_of("video.mp4", {"-f", "lavfi", "-i", "testsrc=d=4:s=320x180:r=10"});
  ASSERT_TRUE(video && video->ends_with(".jpg")) << video.value_or("(none)");
  EXPECT_TRUE(is_thumbnail_name(*video));
  auto bytes = read_thumbnail(library.paths().root, *video);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(sniff_image_extension(*bytes), "jpg");
  EXPECT_EQ(thumb_of("talk.wav", {"-f", "lavfi", "-i", "sine=d=1"}), "");
}

}  // namespace
}  // namespace wq
