// The footage commands through the dispatcher over a real library with
// footage files made by FFmpeg: a still of a VOD from its footage, the
// footage folder's size, and clearing what no edit needs.

#include "desktop/fetching/footage_commands.h"

#include <gtest/gtest.h>

#include "core/clips/testing/model_fixture.h"
#include "core/footage/footage_download.h"
#include "core/footage/footage_key.h"
#include "core/media/testing/media_fixtures.h"
#include "core/store/paths.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/shell/managed_state.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class FootageCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vod = library.add_vod("v1", 600.0);
    root = library.db().paths.root;
    fs::create_directories(footage_dir(root));
    state.manage(std::make_shared<CoreState>(library.db().paths, library.open_again(), library.open_again(),
                                             library.open_again()));
    state.manage(std::make_shared<FootageSlot>());
    register_footage_commands(registry);
  }
  // The answer: JSON text, the raw bytes, or "! " and the failure.
  std::string call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
    Answer answer = testing::dispatched_answer(dispatcher, name, std::move(args));
    if (answer.kind == Answer::Kind::error) return "! " + answer.bytes;
    return answer.kind == Answer::Kind::raw ? answer.bytes : answer.value.dump();
  }
  fs::path footage(double start, double end) { return footage_file_path(root, footage_key(vod, start, end)); }

  testing::ModelLibrary library;
  int64_t vod = 0;
  fs::path root;
  ManagedState state;
  testing::RecordingEvents events;
  CommandRegistry registry;
};

// The still comes from the footage file that covers the time, read at the
// time less the file's start; no footage there, no still. Widths above 960
// are cut to 960.
TEST_F(FootageCommandsTest, AStillComesFromTheFootageThatCoversTheTime) {
  // VOD time 100 s to 112 s; a download's first 10 s are only its margin.
  testing::make_media(footage(100, 112), {"-f", "lavfi", "-i", "testsrc=d=12:s=320x240:r=5"});
  const auto still = [&](double at, uint32_t width) {
    return call("vod_frame", {{"vodId", vod}, {"at", at}, {"width", width}});
  };
  const std::string jpeg = still(111.5, 160);
  ASSERT_TRUE(jpeg.starts_with("\xFF\xD8\xFF")) << jpeg.substr(0, 40);
  EXPECT_EQ(testing::jpeg_size(jpeg), std::pair(160u, 120u));
  EXPECT_EQ(testing::jpeg_size(still(111, 4000)), std::pair(960u, 720u));
  EXPECT_EQ(still(105, 160), "");  // in the margin
  EXPECT_EQ(still(300, 160), "");
  EXPECT_EQ(call("vod_frame", {{"vodId", vod + 100}, {"at", 111}, {"width", 160u}}), "");
}

// Clearing takes every footage file no edit plays, however recent, and never
// a download being installed; the folder's size follows.
TEST_F(FootageCommandsTest, ClearingKeepsWhatEditsPlayAndTheSizeFollows) {
  EXPECT_EQ(call("footage_bytes"), "0");
  testing::write_file(footage(0, 300), std::string(1000, 'a'));
  testing::write_file(footage(300, 600), std::string(300, 'b'));
  testing::write_file(footage_part_file_path(root, footage_key(vod, 600, 900)), std::string(20, 'c'));
  EXPECT_EQ(call("footage_bytes"), "1320");

  library.piece(library.new_edit(), vod, 350, 400);
  EXPECT_EQ(call("clear_footage"), "null");
  EXPECT_FALSE(fs::exists(footage(0, 300)));
  EXPECT_TRUE(fs::exists(footage(300, 600)));
  EXPECT_EQ(call("footage_bytes"), "320");
}

}  // namespace
}  // namespace wq
