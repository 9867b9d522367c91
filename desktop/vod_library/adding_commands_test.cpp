// Adding and listing VODs through the command dispatcher on a real library:
// files checked by the real FFmpeg, links resolved by a stand-in yt-dlp in
// the library's bin folder, the transcription queued with the new VOD.

#include "desktop/vod_library/adding_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/fetch/testing/ytdlp_fixture.h"
#include "core/media/testing/media_fixtures.h"
#include "core/net/name_resolver.h"
#include "core/store/paths.h"
#include "core/vods/stretch_rows.h"
#include "desktop/vod_library/testing/vod_library_commands.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class AddingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_name_resolver([](const std::string&) -> std::optional<std::vector<IpAddress>> {
      return std::vector{IpAddress::v4_of(93, 184, 216, 34)};
    });
  }
  void TearDown() override { set_name_resolver({}); }

  fs::path outside(const std::string& name) { return commands.library.folder.path() / name; }
  std::vector<std::string> vod_events() {
    std::vector<std::string> titles;
    for (const auto& event : commands.events.events())
      if (event.name == "vod") titles.push_back(event.payload["title"]);
    return titles;
  }

  testing::VodLibraryCommands commands;
};

TEST_F(AddingCommandsTest, AddFilesTakesTheUsableFilesAndNamesEachOtherOne) {
  const fs::path video = testing::make_media(
      outside("Stream night.mp4"),
      {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=25", "-f", "lavfi", "-i", "sine=d=2", "-shortest"});
  const fs::path talk = testing::make_media(outside("talk.MP3"), {"-f", "lavfi", "-i", "sine=d=1"});
  std::ofstream(outside("notes.mkv")) << "just some notes\n";
  fs::create_directory(outside("folder.mp4"));
  fs::create_symlink("loop.mp4", outside("loop.mp4"));
  const fs::path own = media_file_with_ext(commands.paths().root, 9, "mp4");
  fs::create_directories(own.parent_path());
  fs::copy_file(video, own);

  // The chat job hears of each VOD added.
  auto [chat_wake, woken] = make_channel<int64_t>();
  commands.core->chat_job.set_wake(chat_wake);
  const json answer = commands.json(
      "add_files", {{"paths",
                     {video.string(), outside("notes.mkv").string(), outside("folder.mp4").string(),
                      talk.string(), "//server/share/x.mp4", outside("notes.txt").string(), own.string(),
                      outside("missing.mp4").string(), outside("loop.mp4").string()}}});
  ASSERT_EQ(answer["vods"].size(), 2u) << answer.dump();
  const json& vod = answer["vods"][0];
  EXPECT_EQ(vod["platform"], "local");
  EXPECT_EQ(vod["platform_id"], fs::canonical(video).string());
  EXPECT_EQ(vod["source_path"], fs::canonical(video).string());
  EXPECT_EQ(vod["title"], "Stream night");
  EXPECT_NEAR(vod["duration"].get<double>(), 2.0, 0.1);
  EXPECT_EQ(vod["status"], "queued");
  EXPECT_EQ(vod["listed"], true);
  EXPECT_EQ(answer["vods"][1]["title"], "talk");
  for (const json& added : answer["vods"]) {
    std::optional<int64_t> id;
    ASSERT_EQ(woken.receive_for(id, std::chrono::seconds(0)), ReceiveStatus::value);
    EXPECT_EQ(id, added["id"].get<int64_t>());
  }
  EXPECT_EQ(answer["vods"][1]["audio_only"], true);
  const std::string home = commands.library.folder.path().string();
  auto shown = [&](const fs::path& path) { return home_relative_path(path); };
  EXPECT_EQ(answer["errors"],
            json({"notes.mkv has no picture and no sound.", shown(outside("folder.mp4")) + " isn't a file.",
                  "//server/share/x.mp4 is on another computer. Copy it to this one first.",
                  shown(outside("notes.txt")) + " isn't a video or audio file Wrenquill can use.",
                  shown(own) + " is part of Wrenquill's own data.",
                  // The cause in a short phrase of ours, not the system's text.
                  shown(outside("missing.mp4")) + " can't be opened: it isn't there.",
                  shown(outside("loop.mp4")) + " can't be opened: its links lead round in a circle."}));

  // The transcription of the whole file is queued with the VOD.
  const int64_t id = vod["id"];
  auto stretches = list_stretches(commands.db(), id);
  ASSERT_TRUE(stretches);
  ASSERT_EQ(stretches->size(), 1u);
  EXPECT_EQ((*stretches)[0].start, 0);
  EXPECT_EQ((*stretches)[0].end, std::nullopt);
  EXPECT_EQ(vod_events(), (std::vector<std::string>{"Stream night", "talk"}));

  // The same file again is the same VOD, with nothing queued twice.
  const json again = commands.json("add_files", {{"paths", {video.string()}}});
  EXPECT_EQ(again["vods"][0]["id"], id);
  EXPECT_EQ(list_stretches(commands.db(), id)->size(), 1u);
  EXPECT_EQ(commands.call("add_files", {{"paths", json::array()}}), R"({"vods":[],"errors":[]})");
  EXPECT_EQ(
      commands.call("media_extensions"),
      R"(["mp4","m4v","mkv","webm","mov","avi","ts","flv","mp3","m4a","aac","wav","flac","ogg","opus"])");

  // Listed newest first; a partial download shows only for a VOD without a file.
  const json listed = commands.json("list_vods");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["title"], "talk");
  EXPECT_EQ(listed[1]["id"], id);
  EXPECT_EQ(listed[1]["partial"], false);
}

// A link whose target's name isn't UTF-8 (a name stored as text would name
// no file): refused with a sentence the answer can carry, the rest added.
TEST_F(AddingCommandsTest, AFileWhoseNameIsntUtf8IsRefusedInAReadableSentence) {
  const fs::path tone = testing::make_media(outside("tone.wav"), {"-f", "lavfi", "-i", "sine=d=1"});
  const fs::path odd = outside("caf\xE9.wav");  // Latin-1, as an old drive may have it
  fs::copy_file(tone, odd);
  fs::create_symlink(odd, outside("link.wav"));
  const std::string answer =
      commands.call("add_files", {{"paths", {outside("link.wav").string(), tone.string()}}});
  ASSERT_FALSE(answer.starts_with("!")) << answer;
  const json parsed = json::parse(answer);
  EXPECT_EQ(parsed["vods"].size(), 1u);
  ASSERT_EQ(parsed["errors"].size(), 1u);
  const std::string sentence = parsed["errors"][0];
  EXPECT_TRUE(sentence.ends_with("has a name Wrenquill can't store.")) << sentence;
  EXPECT_NE(sentence.find("caf"), std::string::npos) << sentence;
}

TEST_F(AddingCommandsTest, AddVodResolvesALinkOnceAndTicketsCancelIt) {
  const json info = {{"extractor_key", "TwitchVod"},
                     {"id", "v2001"},
                     {"title", "Late stream"},
                     {"duration", 7200},
                     {"webpage_url", "https://www.twitch.tv/videos/2001"}};
  testing::stand_in_ytdlp(bin_dir(commands.paths().root),
                          "sys.stdout.write(" + json(info.dump()).dump() + ")\n");
  const json link = {{"url", "  https://www.twitch.tv/videos/2001 \n"}, {"ticket", 7u}};

  const json first = commands.json("add_vod", link);
  EXPECT_EQ(first["created"], true);
  EXPECT_EQ(first["vod"]["platform"], "twitch");
  EXPECT_EQ(first["vod"]["title"], "Late stream");
  EXPECT_EQ(first["vod"]["status"], "queued");
  const int64_t id = first["vod"]["id"];
  EXPECT_TRUE(fs::exists(info_json_path(commands.paths().root, id)));
  const json second = commands.json("add_vod", link);
  EXPECT_EQ(second["created"], false);
  EXPECT_EQ(second["vod"]["id"], id);
  EXPECT_EQ(list_stretches(commands.db(), id)->size(), 1u);
  // Each add sends the VOD; the new VOD's picture, given up for want of a
  // link, sends it once more, whenever it is done.
  const auto sent = vod_events();
  EXPECT_GE(sent.size(), 2u);
  EXPECT_LE(sent.size(), 3u);
  // No probe file is left behind in work.
  for (const auto& entry : fs::directory_iterator(work_dir(commands.paths().root)))
    EXPECT_FALSE(entry.path().filename().string().starts_with("probe-")) << entry.path();

  EXPECT_EQ(commands.call("add_vod", {{"url", " \t"}}), "! Paste a VOD link first.");
  EXPECT_EQ(commands.call("add_vod", {{"url", "https://127.0.0.1/videos/1"}}),
            "! Wrenquill doesn't follow links to this computer or the local network.");
  // Nor to a group address, which only a local network answers: yt-dlp
  // is never asked.
  const size_t asked = testing::stand_in_calls(bin_dir(commands.paths().root)).size();
  for (const char* group :
       {"https://224.0.0.1/videos/1", "http://239.255.255.250:1900/", "https://[ff02::1]/"})
    EXPECT_EQ(commands.call("add_vod", {{"url", group}}),
              "! Wrenquill doesn't follow links to this computer or the local network.")
        << group;
  EXPECT_EQ(testing::stand_in_calls(bin_dir(commands.paths().root)).size(), asked);

  // A cancel before its add: the add stops before yt-dlp runs, and the
  // ticket leaves no entry behind.
  const size_t calls = testing::stand_in_calls(bin_dir(commands.paths().root)).size();
  EXPECT_EQ(commands.call("cancel_add", {{"ticket", 8u}}), "null");
  EXPECT_EQ(commands.call("add_vod", {{"url", "https://www.twitch.tv/videos/2002"}, {"ticket", 8u}}),
            "! canceled");
  EXPECT_EQ(testing::stand_in_calls(bin_dir(commands.paths().root)).size(), calls);
  EXPECT_EQ(commands.state.get<VodLibraryState>()->add_tickets.size(), 0u);
}

TEST(AddTickets, AnUnclaimedCancelIsDroppedAfterAMinute) {
  AddTickets tickets;
  const auto start = AddTickets::Clock::now();
  tickets.cancel(1, start);
  EXPECT_EQ(tickets.size(), 1u);
  auto flag = tickets.take(1, start + std::chrono::seconds(5));
  EXPECT_TRUE(*flag);
  tickets.release(1);
  tickets.cancel(2, start);
  auto running = tickets.take(3, start);
  tickets.cancel(3, start);
  EXPECT_TRUE(*running);
  EXPECT_FALSE(*tickets.take(2, start + AddTickets::kUnclaimedCancelLife));
  tickets.release(2);
  tickets.release(3);
  EXPECT_EQ(tickets.size(), 0u);
}

}  // namespace
}  // namespace wq
