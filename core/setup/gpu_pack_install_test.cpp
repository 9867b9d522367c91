/*
 * Runs installs of the GPU add-on against a local release host and judges them by what is on disk,
 * the recorded events and the host's request list. Most tests call the install on their own
 * thread, so everything has settled when it returns; the last one starts the threaded run and
 * waits for its closing event. The sources carry the digests an install checks against, while the
 * host's routes decide which bytes arrive, so a test can alter one without the other.
 */
#include "core/setup/gpu_pack_install.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "core/net/client_request.h"
#include "core/setup/download_verified.h"
#include "core/setup/gpu_detection.h"
#include "core/setup/testing/release_host.h"
#include "core/store/paths.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::flipped;
using testing::ReleaseHost;

// gtest builds a new object for each test, so the folder, agent, events and marks start fresh;
// only the signing key is shared.
class GpuPackInstallTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. Each ReleaseHost is given *key_, which is null until
  // then.
  static void SetUpTestSuite() { key_ = new testing::SigningKey(); }
  static void TearDownTestSuite() { delete key_; }

  // Takes the flag by reference so that an event hook can set it while the install is still
  // running.
  Result<void> install(const SetupSources& sources, std::atomic<bool>& cancel) {
    ProgressReporter reporter(events, "gpu-progress", &marks);
    return install_gpu_pack_files({root.path(), sources, &agent}, reporter, cancel);
  }
  Result<void> install(const SetupSources& sources) {
    std::atomic<bool> cancel{false};
    return install(sources, cancel);
  }

  // Every entry under `folder`, relative; links as "name -> target".
  std::set<std::string> entries(const fs::path& folder) const {
    std::set<std::string> out;
    std::error_code ignored;
    // With an error code, a folder that can't be opened gives the end iterator at once, so a
    // missing folder yields an empty set instead of an exception.
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); ++it) {
      std::string name = it->path().lexically_relative(folder).string();
      // Adding the target makes a recreated link compare differently from a plain file of the same
      // name.
      if (it->is_symlink()) name += " -> " + fs::read_symlink(it->path()).string();
      out.insert(name);
    }
    return out;
  }

  // Payloads stay in the order they were emitted, so back() is the last step reported.
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    for (const auto& event : events.events())
      if (event.name == "gpu-progress") out.push_back(event.payload);
    return out;
  }

  static testing::SigningKey* key_;
  testing::TempDir root;
  HttpAgent agent;
  testing::RecordingEvents events;
  WorkMarks marks;
};
testing::SigningKey* GpuPackInstallTest::key_ = nullptr;

// Compared as a whole set, so an extra file fails the test just as a missing one does. The walk
// also returns the folder itself, hence the entry "lib".
const std::set<std::string> kRuntime = {
    "installed",
    "lib",
    "lib/libonnxruntime.so.1.23.2",
    "lib/libonnxruntime.so -> libonnxruntime.so.1.23.2",
    "lib/libonnxruntime_providers_cuda.so",
    "lib/libcudart.so.12",
    "lib/libcublas.so.12",
    "lib/libcublasLt.so.12",
    "lib/libcurand.so.10",
    "lib/libcudnn.so.9",
};

// One root goes through install, repeat and removal; each stage relies on what the one before left
// behind.
TEST_F(GpuPackInstallTest, InstallsOnlyTheRuntimeLibrariesAndTheModel) {
  ReleaseHost host(*key_);
  auto done = install(host.sources());
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(entries(gpu_dir(root.path())), kRuntime);
  EXPECT_TRUE(gpu_pack_installed(gpu_dir(root.path())));
  // The library folder is flat, so entries with the same file name land on the same path, and only
  // the content tells which was written last.
  EXPECT_EQ(testing::read_file(gpu_dir(root.path()) / "lib/libcudnn.so.9"), "second cudnn")
      << "the later one wins";
  EXPECT_EQ(entries(models_dir(root.path())),
            (std::set<std::string>{
                "parakeet-tdt-0.6b-v3-fp16", "parakeet-tdt-0.6b-v3-fp16/.checked-sha256",
                "parakeet-tdt-0.6b-v3-fp16/decoder.fp16.onnx", "parakeet-tdt-0.6b-v3-fp16/encoder.fp16.onnx",
                "parakeet-tdt-0.6b-v3-fp16/encoder.fp16.weights",
                "parakeet-tdt-0.6b-v3-fp16/joiner.fp16.onnx", "parakeet-tdt-0.6b-v3-fp16/tokens.txt"}));
  EXPECT_FALSE(fs::exists(gpu_staging_dir(root.path())));
  // This path lies one level above the library root, where a file could only appear if an archive
  // entry's own path had been followed.
  EXPECT_FALSE(fs::exists(root.path().parent_path() / "libonnxruntime_escape.so"));

  const auto steps = progress();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back()["step"], "Every file matches its SHA\u2011256");
  // Five runtime downloads and five model files; the checked list is written locally and is no
  // part.
  EXPECT_EQ(steps.back()["parts"], 10);
  EXPECT_EQ(steps.back()["done"], steps.back()["total"]);
  for (const auto& step : steps)
    EXPECT_LE(step["done"].get<std::uint64_t>(), step["total"].get<std::uint64_t>());

  // A second install finds everything in place and downloads nothing.
  const std::size_t requests = host.server.requests().size();
  // The recorder keeps the first run's events, so the second run is measured by the difference.
  const std::size_t before = progress().size();
  ASSERT_TRUE(install(host.sources()));
  EXPECT_EQ(host.server.requests().size(), requests);
  // Only the closing step is reported, with every count at 0 and no file size, because there was
  // nothing to fetch.
  ASSERT_EQ(progress().size(), before + 1);
  EXPECT_EQ(progress().back(),
            nlohmann::json::parse(R"({"step":"Every file matches its SHA‑256","done":0,"total":0,)"
                                  R"("file_done":0,"file_size":null,"part":0,"parts":0})"));

  ASSERT_TRUE(remove_gpu_pack_files(root.path()));
  EXPECT_FALSE(fs::exists(gpu_dir(root.path())));
  EXPECT_FALSE(fs::exists(fp16_model_dir(root.path())));
  EXPECT_TRUE(remove_gpu_pack_files(root.path())) << "nothing installed is no failure";
}

TEST_F(GpuPackInstallTest, AFlippedByteInAnyPartIsRefused) {
  // Rounds 0 to 4 damage one runtime download each, round 5 the weights file at index 2 of the
  // model's files. Each round has its own root and host, so nothing carries over.
  for (std::size_t part = 0; part < 6; ++part) {
    SCOPED_TRACE(part);
    testing::TempDir fresh;
    ReleaseHost host(*key_);
    const auto sources = host.sources();  // digests of the good bytes
    if (part < 5)
      host.gpu_parts[part] = flipped(host.gpu_parts[part], host.gpu_parts[part].size() / 2);
    else
      host.gpu_model_files[2].second = flipped(host.gpu_model_files[2].second);
    // Puts the altered bytes behind the routes. The sources still hold the earlier digests, so
    // exactly one part mismatches.
    host.serve_all();
    ProgressReporter reporter(events, "gpu-progress", &marks);
    std::atomic<bool> cancel{false};
    auto done = install_gpu_pack_files({fresh.path(), sources, &agent}, reporter, cancel);
    ASSERT_FALSE(done);
    // Searched for rather than compared, since the failure may carry context such as the file's
    // name in front.
    EXPECT_NE(done.error().text().find(kDamagedDownloadMessage), std::string::npos) << done.error().text();
    EXPECT_EQ(gpu_pack_installed(gpu_dir(fresh.path())), part == 5) << "the runtime lands before the model";
    EXPECT_FALSE(fs::exists(fp16_model_dir(fresh.path())));
    // In round 5 the staging folder has become the installed one by rename; in the other rounds a
    // refused download must not leave it behind.
    EXPECT_FALSE(fs::exists(gpu_staging_dir(fresh.path())));
  }
}

TEST_F(GpuPackInstallTest, ACanceledModelStageResumesWhereItStopped) {
  ReleaseHost host(*key_);
  // The third model file stalls until the install is canceled.
  auto stalled = testing::FixtureResponse::text(host.gpu_model_files[2].second);
  stalled.stall_after = 10;
  host.server.route("/models/parakeet-tdt-0.6b-v3-fp16/encoder.fp16.weights", stalled);
  std::atomic<bool> cancel{false};
  // This step is reported from within the third file's download, so the cancel arrives with two
  // files finished and the third under way.
  events.on_emit = [&](std::string_view, const nlohmann::json& payload) {
    if (payload["step"] == "Downloading Parakeet TDT 0.6B v3 (fp16) \u00b7 encoder.fp16.weights")
      cancel = true;
  };
  auto canceled = install(host.sources(), cancel);
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(is_canceled(canceled.error())) << canceled.error().text();
  EXPECT_TRUE(gpu_pack_installed(gpu_dir(root.path())));
  const fs::path staging = models_dir(root.path()) / ".parakeet-tdt-0.6b-v3-fp16.partial";
  // Neither a piece of the third file nor the checked list is there: the list is written only
  // after the last file.
  EXPECT_EQ(entries(staging), (std::set<std::string>{"decoder.fp16.onnx", "encoder.fp16.onnx"}));

  events.on_emit = nullptr;
  // Replaces the stalling route with the full file.
  host.serve_all();
  ASSERT_TRUE(install(host.sources()));
  // One request over both runs: the staged file still matched its size and digest, and the
  // runtime's marker spared its archives.
  EXPECT_EQ(host.requests_for("/models/parakeet-tdt-0.6b-v3-fp16/decoder.fp16.onnx"), 1u);
  EXPECT_EQ(host.requests_for("/gpu/1"), 1u);
  EXPECT_TRUE(fs::exists(fp16_model_dir(root.path()) / "tokens.txt"));
}

TEST_F(GpuPackInstallTest, StartAndCancelFollowTheBusyMark) {
  testing::RecordingEvents done_events;
  // Carries the closing payload from the run's thread to the test. A promise takes one value, so a
  // second closing event would throw.
  std::promise<nlohmann::json> done;
  done_events.on_emit = [&](std::string_view name, const nlohmann::json& payload) {
    if (name == "gpu-done") done.set_value(payload);
  };
  // Set by hand to stand for a removal in progress; the refusal comes back from the call itself.
  marks.gpu_busy = mark_maintaining;
  auto refused = start_gpu_install({root.path(), SetupSources{}, &agent}, done_events, marks);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kGpuMaintainedMessage);
  marks.gpu_busy = mark_free;

  // Nothing here has a checked download: the run ends with that sentence.
  ASSERT_TRUE(start_gpu_install({root.path(), SetupSources{}, &agent}, done_events, marks));
  auto ended = done.get_future();
  // The limit turns a run that never reports its end into a failed test instead of a hang.
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(ended.get(),
            "Wrenquill has no checked download of the GPU add-on for this system, so it didn't install it.");
  // Read without further waiting, so the run has to free the mark and clear its progress before it
  // emits the closing event.
  EXPECT_EQ(marks.gpu_busy.load(), mark_free);
  EXPECT_EQ(marks.gpu_last_progress(), std::nullopt);
  cancel_gpu_install(marks);
  EXPECT_FALSE(marks.gpu_cancel.load()) << "nothing runs, nothing to cancel";
}

}  // namespace
}  // namespace wq
