// A VOD's media through the command dispatcher: frames, the frame rate,
// waveform levels and the files handed to the shell, on a real library
// with a file made by FFmpeg.

#include "desktop/vod_library/media_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/media/testing/media_fixtures.h"
#include "core/store/paths.h"
#include "core/vod_library/vod_media.h"
#include "core/vods/vod_info.h"
#include "core/vods/vod_rows.h"
#include "desktop/vod_library/testing/vod_library_commands.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class MediaCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video = testing::make_media(
        commands.library.folder.path() / "ten.mp4",
        {"-f", "lavfi", "-i", "testsrc=d=10:s=160x120:r=25", "-f", "lavfi", "-i", "sine=d=10", "-shortest"});
    const json added = commands.json("add_files", {{"paths", {video.string()}}});
    id = added["vods"][0]["id"];
    VodInfo info;
    info.platform = "twitch";
    info.platform_id = "9";
    info.url = "https://www.twitch.tv/videos/9";
    info.title = "Downloaded";
    other = *insert_vod(info, commands.db());
  }

  testing::VodLibraryCommands commands;
  fs::path video;
  int64_t id = 0;
  int64_t other = 0;  // a VOD without a file of its own
};

TEST_F(MediaCommandsTest, FramesRateAndAddress) {
  const std::string jpeg = commands.call("frame", {{"id", id}, {"time", 1.0}});
  ASSERT_TRUE(jpeg.starts_with("\xFF\xD8\xFF")) << jpeg.substr(0, 40);
  EXPECT_EQ(testing::jpeg_size(jpeg), std::pair(kFrameWidth, 180u));
  EXPECT_TRUE(commands.call("frame", {{"id", id}, {"time", -5.0}}).starts_with("\xFF\xD8\xFF"));
  EXPECT_EQ(commands.call("frame", {{"id", id}, {"time", 60.0}}), "");
  // A time that is not finite (never in JSON, but in the command's reading)
  // is refused only when there is a file to read.
  const LibraryHandle library{commands.core->library.mutex, commands.core->library.value};
  EXPECT_EQ(vod_frame(library, id, std::nan("")).error().text(), kNotATime);
  EXPECT_EQ(*vod_frame(library, other, std::nan("")), "");
  EXPECT_EQ(commands.call("frame", {{"id", other}, {"time", 1.0}}), "");

  EXPECT_EQ(commands.call("frame_rate", {{"id", id}}), "25.0");
  EXPECT_EQ(commands.db()
                .conn.query_int64("SELECT fps_num * 1000 + fps_den FROM vods WHERE id = ?1", id)
                ->value_or(0),
            25001);
  EXPECT_EQ(commands.call("frame_rate", {{"id", other}}), "null");

  commands.core->media = {"http://127.0.0.1:4321", std::string(32, 'a'), std::string(32, 'b')};
  EXPECT_EQ(commands.call("media_url", {{"id", id}}),
            "\"http://127.0.0.1:4321/" + std::string(32, 'a') + "/" + std::to_string(id) + "\"");
  EXPECT_EQ(commands.call("media_url", {{"id", 77}}), "! That VOD is gone.");
  // A time no video reaches (FFmpeg can't even be asked for it) is no time
  // in the video; one past this video's end is simply no picture.
  EXPECT_EQ(commands.call("frame", {{"id", id}, {"time", 1e308}}), "! Not a time in the video.");
  EXPECT_EQ(commands.call("frame", {{"id", id}, {"time", 1e13}}), "! Not a time in the video.");
  EXPECT_TRUE(commands.call("frame", {{"id", id}, {"time", -1e308}}).starts_with("\xFF\xD8\xFF"));
}

// A VOD taken out of the library is gone for its media too: nothing is
// probed, computed or written for it. One an edit still plays keeps its
// media, as the edit's waveform and pictures need it.
TEST_F(MediaCommandsTest, ARemovedVodsMediaIsGone) {
  EXPECT_EQ(commands.call("delete_vod", {{"id", id}}), "null");
  for (const char* name : {"media_url", "frame_rate", "peaks"})
    EXPECT_EQ(commands.call(name, {{"id", id}}), "! That VOD is gone.") << name;
  EXPECT_EQ(commands.call("frame", {{"id", id}, {"time", 1.0}}), "! That VOD is gone.");
  EXPECT_EQ(
      commands.db().conn.query_int64("SELECT fps_num IS NULL FROM vods WHERE id = ?1", id)->value_or(-1), 1);
  EXPECT_FALSE(fs::exists(peaks_dir(commands.paths().root) / (std::to_string(id) + ".peaks")));

  const fs::path tone =
      testing::make_media(commands.library.folder.path() / "tone.flac", {"-f", "lavfi", "-i", "sine=d=10"});
  const int64_t played = commands.json("add_files", {{"paths", {tone.string()}}})["vods"][0]["id"];
  commands.db().conn.run("INSERT INTO clips (title, created_at, position) VALUES ('edit', 0, -9)");
  commands.db().conn.run(
      "INSERT INTO items (clip_id, position, kind, vod_id, start, end, struck, title) "
      "VALUES ((SELECT id FROM clips WHERE title = 'edit'), 0, 'piece', ?1, 0, 705600000, '[]', '')",
      played);
  EXPECT_EQ(commands.call("delete_vod", {{"id", played}}), "null");
  EXPECT_EQ(commands.call("peaks", {{"id", played}}).size(), 100u);
}

TEST_F(MediaCommandsTest, PeaksAreComputedOnceAndKept) {
  const fs::path tone =
      testing::make_media(commands.library.folder.path() / "tone.flac", {"-f", "lavfi", "-i", "sine=d=10"});
  const int64_t id = commands.json("add_files", {{"paths", {tone.string()}}})["vods"][0]["id"];
  std::string first, second;
  std::thread racing([&] { second = commands.call("peaks", {{"id", id}}); });
  first = commands.call("peaks", {{"id", id}});
  racing.join();
  EXPECT_EQ(first.size(), 100u);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(fs::exists(peaks_dir(commands.paths().root) / (std::to_string(id) + ".peaks")));
  // A kept file is answered as it is, even empty; a VOD without a file has none.
  std::ofstream(peaks_dir(commands.paths().root) / (std::to_string(id) + ".peaks"), std::ios::trunc);
  EXPECT_EQ(commands.call("peaks", {{"id", id}}), "");
  EXPECT_EQ(commands.call("peaks", {{"id", other}}), "");
}

// While one VOD's peaks are being computed (its lock held here, as a long
// decode holds it), another VOD's peaks are answered; the first VOD's next
// call waits and then reads what was kept.
TEST_F(MediaCommandsTest, ALongPeaksDecodeHoldsUpOnlyItsOwnVod) {
  const fs::path tone =
      testing::make_media(commands.library.folder.path() / "tone.flac", {"-f", "lavfi", "-i", "sine=d=10"});
  const int64_t quick = commands.json("add_files", {{"paths", {tone.string()}}})["vods"][0]["id"];
  auto own = commands.state.get<VodLibraryState>();
  ASSERT_TRUE(own);
  const auto busy = own->peaks.of(id);
  std::unique_lock decoding(*busy);

  auto waiting = std::async(std::launch::async, [&] { return commands.call("peaks", {{"id", id}}); });
  auto other_vod = std::async(std::launch::async, [&] { return commands.call("peaks", {{"id", quick}}); });
  // The bound only keeps a shared lock from hanging the test.
  const bool answered = other_vod.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  EXPECT_TRUE(answered);
  EXPECT_NE(waiting.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  decoding.unlock();
  EXPECT_FALSE(waiting.get().empty());
  EXPECT_EQ(other_vod.get().size(), 100u);
}

TEST_F(MediaCommandsTest, FilesGoToTheShellsOpener) {
  std::vector<std::string> opened, shown;
  commands.hooks.open_item = [&](const fs::path& path) -> Result<void> {
    opened.push_back(path.string());
    return {};
  };
  commands.hooks.reveal_item = [&](const fs::path& path) -> Result<void> {
    shown.push_back(path.string());
    return {};
  };
  EXPECT_EQ(commands.call("open_file", {{"id", id}}), "null");
  EXPECT_EQ(commands.call("show_file", {{"id", id}}), "null");
  EXPECT_EQ(opened, std::vector<std::string>{fs::canonical(video).string()});
  EXPECT_EQ(shown, opened);

  // A downloaded video is shown but not opened; a partial download is shown.
  EXPECT_EQ(commands.call("open_file", {{"id", other}}), "! That VOD isn't a file on this computer.");
  EXPECT_EQ(commands.call("show_file", {{"id", other}}), "! That VOD has no file on this computer.");
  const fs::path part = media_dir(commands.paths().root) / (std::to_string(other) + ".f1.mp4.part");
  fs::create_directories(part.parent_path());
  std::ofstream(part) << "x";
  EXPECT_EQ(commands.call("show_file", {{"id", other}}), "null");
  EXPECT_EQ(shown.back(), part.string());
  commands.db().conn.run("UPDATE vods SET source_path = '/tmp/notes.txt' WHERE id = ?1", other);
  EXPECT_EQ(commands.call("open_file", {{"id", other}}), "! Only video and audio files can be opened.");
}

TEST(FrameRateFraction, KeepsPlainFractionsOnly) {
  using Fraction = std::optional<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(frame_rate_fraction(30000.0 / 1001), Fraction({30000, 1001}));
  EXPECT_EQ(frame_rate_fraction(25), Fraction({25, 1}));
  EXPECT_EQ(frame_rate_fraction(12.5), Fraction({12500, 1000}));
  for (const std::optional<double> none :
       {std::optional<double>(), std::optional(0.0), std::optional(-1.0), std::optional(100000.0),
        std::optional(std::nan("")), std::optional(12.34567)})
    EXPECT_EQ(frame_rate_fraction(none), Fraction()) << none.value_or(-99);
}

}  // namespace
}  // namespace wq
