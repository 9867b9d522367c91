// The storyboards job on a real library with the real FFmpeg, run through a
// script in the library's bin folder that notes each run's command line:
// which boards a VOD gets, resuming a stopped build, starting a changed
// file anew, waiting while another document plays, the picture of a VOD of
// a local file, and the first pass over the storyboards folder.

#include "desktop/vod_library/storyboard_job.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "core/clips/testing/model_fixture.h"
#include "core/footage/footage_key.h"
#include "core/library_files/library_files.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/paths.h"
#include "core/storyboards/storyboard_files.h"
#include "core/testing/recording_events.h"
#include "core/vod_library/thumbnails.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "player/storyboard.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Thirty seconds with a keyframe every 2 s exactly: fifteen slots, each
// slot's picture the keyframe at its own time.
fs::path make_video(const fs::path& file, int seconds = 30) {
  return testing::make_media(
      file,
      {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=" + std::to_string(seconds), "-c:v", "libx264",
       "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0"});
}

class StoryboardJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = library.paths().root;
    media = root.parent_path() / "media-in";
    fs::create_directories(media);
    fs::create_directories(footage_dir(root));
    // FFmpeg through a script that notes its command line; a batch of more
    // than one time fails while `fail-batches` exists (and the source is
    // touched first while `touch-source` names it).
    const fs::path log = root.parent_path() / "ffmpeg-runs";
    flags = root.parent_path() / "flags";
    fs::create_directories(flags);
    testing::write_file(bin_dir(root) / "ffmpeg",
                        "#!/bin/sh\n"
                        "printf '%s\\n' \"$*\" >> '" +
                            log.string() +
                            "'\n"
                            "case \"$*\" in *nb_inputs=[2-8]*)\n"
                            "  if [ -e '" +
                            (flags / "touch-source").string() +
                            "' ]; then\n"
                            "    touch \"$(cat '" +
                            (flags / "touch-source").string() +
                            "')\"; exit 1; fi\n"
                            "  if [ -e '" +
                            (flags / "fail-batches").string() +
                            "' ]; then exit 1; fi;;\n"
                            "esac\n"
                            "exec /usr/bin/ffmpeg \"$@\"\n",
                        true);
    runs_log = log;
    core = std::make_shared<CoreState>(library.paths(), library.open_again(), library.open_again(),
                                       library.open_again());
    video = make_video(media / "thirty.mp4");
  }

  int64_t local_vod(const fs::path& file) {
    const int64_t vod = library.add_vod("local-" + file.filename().string(), 30);
    library.exec("UPDATE vods SET source_path = ?2, platform = 'local', thumb = NULL WHERE id = ?1", vod,
                 file.string());
    return vod;
  }
  void build(int64_t vod) {
    const std::atomic<bool> never{false};
    make_storyboard(*core, events, vod, never);
  }
  StoryboardIndex board_of(int64_t vod, const fs::path& source) {
    auto board = open_storyboard(storyboard_path(root, vod, source));
    EXPECT_TRUE(board) << board.error().text();
    return board.value_or(StoryboardIndex{});
  }
  // The slots each storyboard batch asked for since the last look.
  std::vector<std::set<std::uint32_t>> batches() {
    std::vector<std::set<std::uint32_t>> found;
    std::ifstream in(runs_log);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
      if (number++ < lines_seen || line.find("interleave") == std::string::npos) continue;
      std::set<std::uint32_t> slots;
      std::istringstream words(line);
      for (std::string word; words >> word;)
        if (word == "-ss" && words >> word)
          slots.insert(static_cast<std::uint32_t>(std::stod(word) / 2 + 0.5));
      found.push_back(slots);
    }
    lines_seen = number;
    return found;
  }

  testing::ModelLibrary library;
  testing::RecordingEvents events;
  std::shared_ptr<CoreState> core;
  fs::path root, media, flags, runs_log, video;
  std::size_t lines_seen = 0;
};

std::set<std::uint32_t> slots_of(const std::vector<std::set<std::uint32_t>>& batches) {
  std::set<std::uint32_t> all;
  for (const auto& batch : batches) all.insert(batch.begin(), batch.end());
  return all;
}

// A local VOD: a board of its file and of each footage file, filled coarse
// to fine in batches of eight, each slot the keyframe at its time; its
// picture is the board's slot an eighth of the way in.
TEST_F(StoryboardJobTest, EveryFileOfAVodGetsItsBoard) {
  const int64_t vod = local_vod(video);
  const fs::path footage = make_video(footage_file_path(root, footage_key(vod, 0, 10)), 10);
  const fs::path sound = testing::make_media(footage_file_path(root, footage_key(vod, 10, 20)),
                                             {"-f", "lavfi", "-i", "sine=d=10", "-f", "matroska"});
  build(vod);

  const StoryboardIndex board = board_of(vod, video);
  EXPECT_EQ(board.header, storyboard_header_for(*media_file_stamp(video), 320, 180, board.header.duration));
  EXPECT_NEAR(board.header.duration, 30, 0.1);
  ASSERT_TRUE(board.complete());
  ASSERT_EQ(board.entries.size(), 15u);
  for (std::uint32_t slot = 0; slot < 15; ++slot) EXPECT_NEAR(board.slot_table[slot].time, 2.0 * slot, 1e-6);
  const auto picture = read_storyboard_frame(board, board.entries[4].time);
  ASSERT_TRUE(picture);
  EXPECT_EQ(testing::jpeg_size(*picture), (std::pair<std::uint32_t, std::uint32_t>{160, 90}));
  const auto order = storyboard_grab_order(15);
  const auto runs = batches();
  ASSERT_EQ(runs.size(), 3u);  // 8 + 7 slots of the file, 5 of the footage
  EXPECT_EQ(runs[0], std::set<std::uint32_t>(order.begin(), order.begin() + 8));
  // Matroska seeks to a keyframe before one lying exactly at the time, so
  // only "at or before" holds there.
  const StoryboardIndex footage_board = board_of(vod, footage);
  EXPECT_TRUE(footage_board.complete());
  EXPECT_EQ(footage_board.slot_table.size(), 5u);
  for (std::uint32_t slot = 0; slot < 5; ++slot)
    EXPECT_LE(footage_board.slot_table[slot].time, 2.0 * slot + 1e-6);
  EXPECT_FALSE(fs::exists(storyboard_path(root, vod, sound)));

  const auto thumb = get_vod(library.db(), vod)->value().thumb;
  ASSERT_TRUE(thumb && is_thumbnail_name(*thumb)) << thumb.value_or("(null)");
  EXPECT_EQ(read_thumbnail(root, *thumb).value_or(""), read_storyboard_frame(board, 2.0).value_or("!"));
  const auto sent = events.events();
  EXPECT_EQ(std::ranges::count_if(sent, [](const auto& event) { return event.name == "vod"; }), 1);

  // A file of sound alone gets no board, and its VOD the empty picture.
  const int64_t talk = local_vod(testing::make_media(media / "talk.wav", {"-f", "lavfi", "-i", "sine=d=3"}));
  build(talk);
  EXPECT_EQ(get_vod(library.db(), talk)->value().thumb, "");
  EXPECT_TRUE(batches().empty());
}

// A build stopped midway (and a record a crash cut short) goes on where it
// stopped: no slot is grabbed twice; a complete board runs no FFmpeg at all.
TEST_F(StoryboardJobTest, AStoppedBuildResumes) {
  const int64_t vod = local_vod(video);
  std::atomic<bool> stop{false};
  core->plays_without_vod.value = [&](int64_t) {
    stop = true;
    return false;
  };
  make_storyboard(*core, events, vod, stop);
  core->plays_without_vod.value = nullptr;
  const auto first = batches();
  ASSERT_EQ(first.size(), 1u);
  const fs::path file = storyboard_path(root, vod, video);
  EXPECT_EQ(board_of(vod, video).done_count(), 8u);
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << storyboard_record_bytes(14, 28.0, "a picture cut short").substr(0, 20);
  }

  build(vod);
  const auto second = batches();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].size(), 7u);
  for (std::uint32_t slot : second[0]) EXPECT_FALSE(first[0].contains(slot)) << slot;
  const StoryboardIndex board = board_of(vod, video);
  EXPECT_TRUE(board.complete());
  EXPECT_EQ(fs::file_size(file), board.next_record);

  build(vod);
  std::ifstream in(runs_log);
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(in), {}, '\n'), static_cast<long>(lines_seen));
}

// A board needs the file's size and length only: its probe is one FFmpeg
// run, also for a Matroska file with picture and sound, whose sound the
// player would look up the picture's first key frame for.
TEST_F(StoryboardJobTest, TheProbeOfABoardsFileIsOneRun) {
  const fs::path sounding = testing::make_media(
      media / "sounding.mkv", {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=30", "-f", "lavfi", "-i",
                               "sine=d=30", "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-c:a", "aac"});
  const int64_t vod = local_vod(sounding);
  build(vod);
  EXPECT_TRUE(board_of(vod, sounding).complete());
  std::ifstream in(runs_log);
  std::size_t listings = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("framecrc") != std::string::npos) ++listings;
  EXPECT_EQ(listings, 0u) << "the picture's packets were listed";
}

// A file with a new modified time is another file: its board starts anew
// under the same name.
TEST_F(StoryboardJobTest, ATouchedFileStartsAnew) {
  const int64_t vod = local_vod(video);
  build(vod);
  ASSERT_EQ(slots_of(batches()).size(), 15u);
  ASSERT_TRUE(touch_file(video, std::chrono::system_clock::now() + 1h));
  build(vod);
  EXPECT_EQ(slots_of(batches()).size(), 15u);
  const StoryboardIndex board = board_of(vod, video);
  EXPECT_EQ(board.header.stamp, *media_file_stamp(video));
  EXPECT_TRUE(board.complete());
}

// A batch FFmpeg fails is grabbed one time at a time; but when the file
// changed meanwhile, the build of that file ends with what it wrote.
TEST_F(StoryboardJobTest, AFailedBatchIsGrabbedTimeByTime) {
  const int64_t vod = local_vod(video);
  testing::write_file(flags / "fail-batches", "");
  build(vod);
  const auto runs = batches();
  EXPECT_EQ(runs.size(), 2u + 15u);
  EXPECT_TRUE(board_of(vod, video).complete());

  const fs::path other = make_video(media / "other.mp4");
  const int64_t changing = local_vod(other);
  testing::write_file(flags / "touch-source", other.string());
  build(changing);
  EXPECT_EQ(batches().size(), 1u);
  const StoryboardIndex board = board_of(changing, other);
  EXPECT_EQ(board.done_count(), 0u);
  EXPECT_NE(board.header.stamp, *media_file_stamp(other));
}

// Between batches the build waits while the player plays something else,
// and goes on once it stops.
TEST_F(StoryboardJobTest, TheBuildWaitsWhileAnotherDocumentPlays) {
  const int64_t vod = local_vod(video);
  std::atomic<bool> playing{true};
  std::atomic<int> looks{0};
  core->plays_without_vod.value = [&](int64_t asked) {
    EXPECT_EQ(asked, vod);
    ++looks;
    return playing.load();
  };
  auto building = std::async(std::launch::async, [&] { build(vod); });
  for (int i = 0; i < 6000 && looks < 4; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(looks.load(), 4);
  EXPECT_EQ(board_of(vod, video).done_count(), 8u);
  playing = false;
  building.get();
  EXPECT_TRUE(board_of(vod, video).complete());
}

// The first pass deletes what a failed start left, boards of VODs that are
// gone and boards whose file is gone from a folder that is there; it queues
// every VOD whose boards are missing, stale or unfinished.
TEST_F(StoryboardJobTest, TheFirstPassTidiesAndQueues) {
  const int64_t built = local_vod(video);
  build(built);
  const int64_t waiting = local_vod(make_video(media / "short.mp4", 4));
  const fs::path boards = storyboard_path(root, 0, "").parent_path();
  const std::string header_of_gone =
      storyboard_header_bytes({{(media / "gone.mp4").string(), 1, 1}, 2, 90, 2, 1, 1});
  const std::string header_elsewhere =
      storyboard_header_bytes({{(root / "not-mounted" / "x.mp4").string(), 1, 1}, 2, 90, 2, 1, 1});
  testing::write_file(boards / (std::to_string(built) + "-aa.sb-new"), "half");
  testing::write_file(boards / (std::to_string(built) + "-gone.sb"), header_of_gone);
  testing::write_file(boards / (std::to_string(built) + "-elsewhere.sb"), header_elsewhere);
  testing::write_file(boards / (std::to_string(built) + "-garbage.sb"), "not a board");
  testing::write_file(boards / "999-x.sb", header_elsewhere);
  testing::write_file(boards / "notes.sb", "not a board of a VOD");

  storyboards_pass(*core);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(boards)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{storyboard_path(root, built, video).filename().string(),
                                         std::to_string(built) + "-elsewhere.sb", "notes.sb"}));
  EXPECT_EQ(core->jobs.storyboards.snapshot().second, std::vector<int64_t>{waiting});
}

}  // namespace
}  // namespace wq
