// Files handed to the program by a later start, taken in on a real library:
// each usable file becomes a VOD, the page is told to open the first, and
// each refused file is named with its sentence.

#include "desktop/vod_library/handed_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/media/testing/media_fixtures.h"
#include "desktop/vod_library/library_intake.h"
#include "desktop/vod_library/testing/vod_library_commands.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

TEST(HandedFiles, EachFileBecomesAVodOrASentenceAndTheFirstVodOpens) {
  testing::VodLibraryCommands commands;
  const fs::path folder = commands.library.folder.path();
  const fs::path first = testing::make_media(folder / "first.wav", {"-f", "lavfi", "-i", "sine=d=1"});
  const fs::path second = testing::make_media(folder / "second.flac", {"-f", "lavfi", "-i", "sine=d=1"});
  std::ofstream(folder / "notes.mkv") << "not a video\n";

  auto own = commands.state.get<VodLibraryState>();
  take_in_handed_files(commands.core, *own, commands.events,
                       {(folder / "notes.mkv").string(), first.string(), second.string()});

  // The pictures' background work sends more `vod` events, in any order.
  std::vector<nlohmann::json> received;
  std::set<std::string> vods;
  for (const auto& event : commands.events.events()) {
    if (event.name == "received") received.push_back(event.payload);
    if (event.name == "vod") vods.insert(event.payload["source_path"]);
  }
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], (nlohmann::json{{"kind", "failed"},
                                         {"name", "notes.mkv"},
                                         {"why", "notes.mkv has no picture and no sound."}}));
  EXPECT_EQ(received[1]["kind"], "open");
  EXPECT_EQ(vods, (std::set{fs::canonical(first).string(), fs::canonical(second).string()}));
  const auto opened = commands.db().conn.query_int64("SELECT id FROM vods WHERE source_path = ?1",
                                                     fs::canonical(first).string());
  EXPECT_EQ(received[1]["vod"], opened.value().value());
  EXPECT_TRUE(fs::exists(first));  // taken in where it lies
}

// A batch of many refused files is told in two events, the first refusal
// at once and the rest together at the end, never one toast per file.
TEST(HandedFiles, ManyRefusedFilesAreToldInTwoEvents) {
  testing::VodLibraryCommands commands;
  const fs::path folder = commands.library.folder.path();
  const fs::path good = testing::make_media(folder / "good.wav", {"-f", "lavfi", "-i", "sine=d=1"});
  std::vector<std::string> files;
  for (int i = 0; i < 300; ++i) files.push_back((folder / ("gone-" + std::to_string(i) + ".mkv")).string());
  files.insert(files.begin() + 150, good.string());

  auto own = commands.state.get<VodLibraryState>();
  take_in_handed_files(commands.core, *own, commands.events, files);
  std::vector<nlohmann::json> received;
  for (const auto& event : commands.events.events())
    if (event.name == "received") received.push_back(event.payload);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0]["kind"], "failed");
  EXPECT_EQ(received[0]["name"], "gone-0.mkv");
  EXPECT_EQ(received[1]["kind"], "open");
  EXPECT_EQ(received[2]["kind"], "failed");
  EXPECT_EQ(received[2]["name"], "gone-1.mkv");
  const std::string why = received[2]["why"];
  EXPECT_TRUE(why.ends_with(" 298 more files couldn't be received either.")) << why;
  EXPECT_EQ(commands.db().conn.query_int64("SELECT count(*) FROM vods").value().value(), 1);
}

TEST(EraseStaleNow, TakesTheVodOffTheBackgroundEraseAndErasesItHere) {
  testing::VodLibraryCommands commands;
  const fs::path file =
      testing::make_media(commands.library.folder.path() / "a.wav", {"-f", "lavfi", "-i", "sine=d=1"});
  const auto added = commands.json("add_files", {{"paths", {file.string()}}});
  const int64_t vod_id = added["vods"][0]["id"];
  ASSERT_TRUE(commands.db().conn.run("DELETE FROM clips WHERE whole_of = ?1", vod_id));
  commands.core->jobs.erase.queue_job({vod_id, false});

  ASSERT_TRUE(erase_stale_now(*commands.core, vod_id));
  EXPECT_TRUE(commands.core->jobs.erase.snapshot().second.empty());
  EXPECT_EQ(commands.db().conn.query_int64("SELECT count(*) FROM vods WHERE id = ?1", vod_id).value(), 0);
}

}  // namespace
}  // namespace wq
