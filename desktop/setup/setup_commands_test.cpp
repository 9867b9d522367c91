/*
 * Tries the setup commands with a replaced SetupPlace: a state made by the fixture, a counter for
 * worker wakes and a list of opened folders. PATH points at an empty folder, so tools count as
 * present when they are put into the temporary root's bin. Tests that need a finished installation
 * call everything_present first.
 */
#include "desktop/setup/setup_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "core/setup/model_catalogue.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "desktop/commands/testing/answer_of.h"

namespace wq {
namespace {

using nlohmann::json;

class SetupCommandsTest : public ::testing::Test {
 protected:
  SetupCommandsTest() {
    state->root = root.path();
    state->app_data_dir = root / "data";
    // The functions capture this and read the members when they run, so a test can change
    // opener_fails or state after registration and the commands see it.
    register_setup_commands(registry,
                            {[this](CommandContext&) -> Result<std::shared_ptr<SetupState>> { return state; },
                             [this](CommandContext&) -> std::function<void()> { return [this] { ++wakes; }; },
                             [this](const std::filesystem::path& folder) -> Result<void> {
                               opened.push_back(folder);
                               if (opener_fails) return fail("no file manager");
                               return {};
                             }});
    env.events = &events;
  }

  Answer call(const std::string& name) {
    // Needs a registered name, since the result of find is dereferenced at once.
    return testing::answer_of(*registry.find(name), env, name, json::object());
  }

  // Everything setup installs is there already: tools in bin, a small model.
  void everything_present() {
    for (const char* tool : {"yt-dlp", "ffmpeg"})
      testing::write_file(root / "bin" / tool, "#!/bin/sh\n", true);
    // A Deno that yt-dlp can use: it answers a recent version.
    testing::write_file(root / "bin" / "deno", "#!/bin/sh\necho 'deno 2.9.1 (stable, release)'\n", true);
    SetupSources sources;
    // The listed size, 3, equals the length of abc, the text written to tokens.txt below.
    sources.model = {"parakeet-tdt-0.6b-v3-int8wo", "Parakeet", {{"tokens.txt", std::string(64, '0'), 3}}};
    testing::write_file(root / "models/parakeet-tdt-0.6b-v3-int8wo/tokens.txt", "abc");
    state->sources = [sources] { return sources; };
  }

  testing::TempDir root;
  // Stands before empty_path, which takes its path while being built.
  testing::TempDir empty_path_dir;
  testing::ScopedEnv empty_path{"PATH", empty_path_dir.path().string()};
  std::shared_ptr<SetupState> state = std::make_shared<SetupState>();
  CommandRegistry registry;
  testing::RecordingEvents events;
  CommandEnv env;
  int wakes = 0;
  std::vector<std::filesystem::path> opened;
  bool opener_fails = false;
};

// The status is the page's first wait at start: the script runtime, which
// can only be judged by running it, runs once for it, not once more to see
// whether yt-dlp is there.
TEST_F(SetupCommandsTest, StatusRunsTheScriptRuntimeOnce) {
  everything_present();
  const std::filesystem::path runs = root / "deno runs";
  // Replaces the fixture's deno with one that also adds a line per run. The quotes around the path
  // are needed since the file name has a space.
  testing::write_file(root / "bin" / "deno",
                      "#!/bin/sh\necho run >> '" + runs.string() + "'\necho 'deno 2.9.1 (stable, release)'\n",
                      true);
  const Answer answer = call("setup_status");
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.bytes;
  EXPECT_EQ(answer.value["yt_dlp"], true);
  EXPECT_EQ(answer.value["js_runtime"], true);
  // One line means one run; a second probe would leave run twice.
  EXPECT_EQ(testing::read_file(runs), "run\n");
}

TEST_F(SetupCommandsTest, StatusNamesWhatSetupCantDownloadHere) {
  const Answer answer = call("setup_status");
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.bytes;
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.value.items()) keys.push_back(key);
  // A list of keys is compared, so this pins their order as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"yt_dlp", "yt_dlp_managed", "ffmpeg", "ffmpeg_managed", "model",
                                            "model_managed", "js_runtime", "js_runtime_managed",
                                            "can_install_tools", "model_bytes", "running", "not_downloadable",
                                            "model_folder", "model_files"}));
  // The fixture hasn't replaced the download table yet, so this figure comes from the default one.
  EXPECT_EQ(answer.value["model_bytes"], 670'576'784u);
  // Where a model put there by hand is found.
  EXPECT_EQ(answer.value["model_folder"], (root / "models" / "parakeet-tdt-0.6b-v3-int8wo").string());
  EXPECT_EQ(answer.value["model_files"],
            json({"encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "tokens.txt"}));
  // This build knows no pinned digest of the Linux FFmpeg archive, so that
  // is left to the system's package manager; Deno's digest is pinned.
  EXPECT_EQ(answer.value["not_downloadable"], json({"ffmpeg"}));
  EXPECT_EQ(answer.value["can_install_tools"], false);

  everything_present();
  const Answer present = call("setup_status");
  for (const char* key :
       {"yt_dlp", "yt_dlp_managed", "ffmpeg_managed", "model", "js_runtime", "js_runtime_managed"})
    EXPECT_EQ(present.value[key], true) << key;
  EXPECT_EQ(present.value["not_downloadable"], json::array());
  // The model was put there by hand: found, but never called checked. Setup's
  // own install leaves its checked list beside the files.
  EXPECT_EQ(present.value["model_managed"], false);
  const SpeechModel model = state->sources().model;
  testing::write_file(root / "models" / model.id / kCheckedListName, checked_list(model));
  EXPECT_EQ(call("setup_status").value["model_managed"], true);
  // Maintenance counts as running too, not just a setup in progress.
  state->marks.setup_busy = mark_maintaining;
  EXPECT_EQ(call("setup_status").value["running"], true);
}

TEST_F(SetupCommandsTest, RunSetupEndsWithDoneAndIsRefusedDuringMaintenance) {
  // With tools and model in place the run has nothing to download and comes to its end without a
  // network.
  everything_present();
  // Fulfilled from whatever thread sends the event; set_value throws on a second call, so
  // setup-done may come once.
  std::promise<json> done;
  events.on_emit = [&](std::string_view name, const json& payload) {
    if (name == "setup-done") done.set_value(payload);
  };
  EXPECT_EQ(call("run_setup").value, nullptr);
  auto ended = done.get_future();
  // The limit turns a run that never ends into a failed test instead of a hung one.
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(ended.get(), nullptr);
  // Read right after the event, with no more waiting: the wake and the freeing of the mark must
  // both come before setup-done is sent.
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(state->marks.setup_busy.load(), mark_free);

  state->marks.setup_busy = mark_maintaining;
  const Answer refused = call("run_setup");
  EXPECT_EQ(refused.kind, Answer::Kind::error);
  EXPECT_EQ(refused.bytes, kToolsMaintainedMessage);
  state->marks.setup_busy = mark_free;

  EXPECT_EQ(call("cancel_setup").value, nullptr);
  EXPECT_FALSE(state->marks.setup_cancel.load()) << "nothing ran, so nothing was asked to stop";
}

TEST_F(SetupCommandsTest, DataFolderAndUpdateCheck) {
  EXPECT_EQ(call("data_dir").value, (root / "data").string());
  EXPECT_EQ(call("open_data_dir").value, nullptr);
  opener_fails = true;
  const Answer failed = call("open_data_dir");
  EXPECT_EQ(failed.kind, Answer::Kind::error);
  EXPECT_EQ(failed.bytes, "no file manager");
  // Two entries, because the opener notes the folder before it fails.
  EXPECT_EQ(opened, (std::vector<std::filesystem::path>{root / "data", root / "data"}));

  {
    // Taken out for this block, so that a value in the surrounding environment can't change the
    // answer.
    testing::ScopedEnv unset("WRENQUILL_NO_UPDATE_CHECK", std::nullopt);
    EXPECT_EQ(call("self_updatable").value, true);
  }
  testing::ScopedEnv empty("WRENQUILL_NO_UPDATE_CHECK", "");
  EXPECT_EQ(call("self_updatable").value, false);
}

}  // namespace
}  // namespace wq
