/*
 * Checks which file a VOD's row leads to for playing and for audio, and what the recording and
 * counting calls accept or refuse. Columns are set by plain SQL in the first test, so the lookups
 * are checked apart from the setters; the second test goes through the setters and reads the
 * columns back by SQL. The tests write no media file, so the expected paths follow from the
 * columns and the library root alone.
 */
#include "core/vods/vod_files.h"

#include <gtest/gtest.h>

#include "core/store/paths.h"
#include "core/store/testing/temp_library.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using OptionalText = std::optional<std::string>;

class VodFilesTest : public ::testing::Test {
 protected:
  // The id is bound to both id and platform_id, so two added VODs never share an identity. A
  // failed ASSERT here ends only this helper, not the test that called it.
  void add_vod(std::int64_t id) {
    ASSERT_TRUE(
        lib_.db.conn.run("INSERT INTO vods (id, platform, platform_id, url, title, status, added_at) "
                         "VALUES (?1, 'twitch', ?1, 'u', 't', 'queued', 0)",
                         id));
  }
  // SQL can't bind a column name, so it is joined into the statement while the value is bound.
  void set(std::int64_t id, const char* column, std::optional<std::string> value) {
    // Column names come from the test's own literals.
    ASSERT_TRUE(
        lib_.db.conn.run("UPDATE vods SET " + std::string(column) + " = ?2 WHERE id = ?1", id, value));
  }
  std::string under_root(const fs::path& relative) { return (lib_.paths.root / relative).string(); }

  testing::TempLibrary lib_;
};

TEST_F(VodFilesTest, ChoosesTheFileToPlayAndToReadAudioFrom) {
  add_vod(12);
  LibraryDb& db = lib_.db;
  // A row with no file columns and a missing row both give a successful result holding nothing,
  // not an error.
  EXPECT_EQ(vod_media_file(db, 12).value(), std::nullopt);
  EXPECT_EQ(vod_media_file(db, 99).value(), std::nullopt);
  EXPECT_EQ(vod_audio_file(db, 99).value(), std::nullopt);

  set(12, "video_ext", "MKV");
  // The extension is lower-cased when the path is built: "MKV" in the column gives 12.mkv.
  EXPECT_EQ(vod_media_file(db, 12).value(), under_root("media/12.mkv"));
  EXPECT_EQ(vod_video_file(db, 12).value(), under_root("media/12.mkv"));
  set(12, "source_path", "/home/ann/Videos/talk.mp4");
  EXPECT_EQ(vod_media_file(db, 12).value(), "/home/ann/Videos/talk.mp4");
  set(12, "received_ext", "mp4");
  // A received file outranks the source path, which in turn outranks the library's own video.
  EXPECT_EQ(vod_media_file(db, 12).value(), under_root("media/received/12.mp4"));
  set(12, "received_ext", "mp-4");  // not usable: falls back to the source file
  EXPECT_EQ(vod_media_file(db, 12).value(), "/home/ann/Videos/talk.mp4");

  // Without audio_ext the audio is read from the file that would be played.
  EXPECT_EQ(vod_audio_file(db, 12).value(), "/home/ann/Videos/talk.mp4");
  set(12, "audio_ext", "WAV");
  EXPECT_EQ(vod_audio_file(db, 12).value(), under_root("work/12.wav"));
  set(12, "video_ext", "m k v");
  // An extension with spaces yields no path at all. The source path is still set, so this also
  // shows that vod_video_file does not fall back to it.
  EXPECT_EQ(vod_video_file(db, 12).value(), std::nullopt);
}

TEST_F(VodFilesTest, RecordsOnlyFilesAtTheirPlace) {
  add_vod(12);
  LibraryDb& db = lib_.db;
  auto stored = [&](const char* columns) {
    auto stmt = db.conn.prepare(std::string("SELECT ") + columns + " FROM vods WHERE id = 12");
    EXPECT_TRUE(stmt->step().value());
    return std::make_pair(stmt->column_optional_text(0), stmt->column_optional_text(1));
  };

  std::string audio = under_root("work/12.M4A");
  ASSERT_TRUE(set_vod_audio_file(db, 12, audio));
  // The extension is stored as it was spelled, capitals included.
  EXPECT_EQ(stored("audio_ext, audio_path"), std::make_pair(OptionalText("M4A"), OptionalText(audio)));
  // Repeated separators and "." components do not matter.
  std::string untidy = lib_.paths.root.string() + "//work/./12.m4a";
  EXPECT_TRUE(set_vod_audio_file(db, 12, untidy));

  std::string wrong = under_root("work/13.m4a");
  auto refused = set_vod_audio_file(db, 12, wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            wrong + " isn't where the library keeps it (" + under_root("work/12.m4a") + ")");
  std::string bare = under_root("work/12");
  refused = set_vod_audio_file(db, 12, bare);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), bare + " has no extension");
  // Both refusals left the row alone: it still holds the untidy path, stored as given.
  EXPECT_EQ(stored("audio_ext, audio_path"), std::make_pair(OptionalText("m4a"), OptionalText(untidy)));

  // The VOD's own media file is where its audio is read from anyway: the record is cleared.
  std::string video = under_root("media/12.mp4");
  ASSERT_TRUE(set_vod_video_file(db, 12, video));
  EXPECT_EQ(stored("video_ext, media_path"), std::make_pair(OptionalText("mp4"), OptionalText(video)));
  ASSERT_TRUE(set_vod_audio_file(db, 12, video));
  EXPECT_EQ(stored("audio_ext, audio_path"), std::make_pair(OptionalText(), OptionalText()));
  // The id and extension are right, but a video belongs in media, not work.
  EXPECT_FALSE(set_vod_video_file(db, 12, under_root("work/12.mp4")));
  ASSERT_TRUE(set_vod_video_file(db, 12, std::nullopt));
  EXPECT_EQ(stored("video_ext, media_path"), std::make_pair(OptionalText(), OptionalText()));
}

TEST_F(VodFilesTest, CountsRowsOnlyOfKnownTables) {
  add_vod(12);
  add_vod(13);
  ASSERT_TRUE(
      lib_.db.conn.execute("INSERT INTO segments (vod_id, start, end, text, words) VALUES (12, 0, 1, 'a', "
                           "'[]'), (12, 1, 2, 'b', '[]'),"
                           " (13, 0, 1, 'c', '[]')"));
  EXPECT_EQ(count_vod_rows(lib_.db, 12, "segments").value(), 2);
  // A known table without rows for the VOD counts 0 and is no error.
  EXPECT_EQ(count_vod_rows(lib_.db, 99, "chat").value(), 0);
  // The whole string must be a table's name; beginning with one is not enough.
  auto refused = count_vod_rows(lib_.db, 12, "segments; DROP TABLE vods");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "no table of VOD rows is named segments; DROP TABLE vods");
}

}  // namespace
}  // namespace wq
