/*
 * Checks the GPU add-on commands against a real temporary library, with a shell script standing in
 * for nvidia-smi. Worker activity and busy marks are set by hand, so that refusals can be provoked
 * without a real transcription or download.
 */
#include "desktop/setup/gpu_commands.h"

#include <gtest/gtest.h>

#include "core/testing/scoped_env.h"
#include "desktop/setup/testing/setup_command_fixture.h"

namespace wq {
namespace {

class GpuCommandsTest : public testing::SetupCommandFixture {
 protected:
  GpuCommandsTest() { register_gpu_commands(registry); }
  // Must stand before path, which reads this folder when it is built; members are built in the
  // order they are declared. The folder comes first in PATH, so a tool written there is found
  // before a system one.
  testing::TempDir path_dir;
  testing::ScopedEnv path{"PATH", path_dir.path().string() + ":/usr/bin:/bin"};
};

TEST_F(GpuCommandsTest, StatusShowsTheCardFromNvidiaSmi) {
  const Answer not_ready = call("gpu_status");
  EXPECT_EQ(not_ready.kind, Answer::Kind::error) << "no library, no status";
  open_core();

  const Answer none = call("gpu_status");
  ASSERT_EQ(none.kind, Answer::Kind::json) << none.bytes;
  EXPECT_EQ(none.value["gpu"], nullptr);
  EXPECT_EQ(none.value["installed"], false);

  testing::write_file(path_dir / "nvidia-smi", "#!/bin/sh\necho 'NVIDIA GeForce RTX 3060, 12288, 11512'\n",
                      true);
  const Answer card = call("gpu_status");
  // The script's line splits at its commas: the name, then 12288 as total_mb and 11512 as free_mb.
  EXPECT_EQ(card.value["gpu"].dump(),
            R"({"name":"NVIDIA GeForce RTX 3060","total_mb":12288,"free_mb":11512})");
}

TEST_F(GpuCommandsTest, RemovalWaitsForTranscriptionOnTheCard) {
  open_core();
  const auto gpu = library.paths().root / "gpu";
  testing::write_file(gpu / "installed", "2");
  testing::write_file(library.paths().root / "models/parakeet-tdt-0.6b-v3-fp16/tokens.txt", "abc");
  const int64_t vod = library.add_vod("v1");
  library.exec("INSERT INTO stretches (vod_id, start, status) VALUES (?1, 0, 'transcribing')", vod);
  const int64_t transcribing = library.last_id();
  library.exec("INSERT INTO stretches (vod_id, start, status) VALUES (?1, 10, 'downloading')", vod);
  const int64_t downloading = library.last_id();
  const auto set_running = [&](std::initializer_list<int64_t> stretches) {
    std::lock_guard lock(core->workers.shared->mutex);
    core->workers.shared->running.clear();
    for (int64_t id : stretches)
      core->workers.shared->running.push_back(RunningStretch{.stretch_id = id, .vod_id = vod});
  };
  set_running({transcribing, downloading});

  setup->marks.gpu_busy = mark_installing;
  // Both obstacles exist here, a marked install and a running transcription; the answer names the
  // install, since the mark is looked at before the workers.
  EXPECT_EQ(call("remove_gpu_pack").bytes, "The GPU add-on is still downloading.");
  setup->marks.gpu_busy = mark_free;
  EXPECT_EQ(call("remove_gpu_pack").bytes,
            "Wait for the current transcription to finish, or pause it, first.");
  EXPECT_TRUE(std::filesystem::exists(gpu / "installed"));
  EXPECT_FALSE(core->workers.shared->hold) << "released";

  // A stretch still downloading its audio doesn't use the add-on, so removal goes ahead and takes
  // the gpu folder and the fp16 model with it.
  set_running({downloading});
  EXPECT_EQ(call("remove_gpu_pack").value, nullptr);
  EXPECT_FALSE(std::filesystem::exists(gpu));
  EXPECT_FALSE(std::filesystem::exists(library.paths().root / "models/parakeet-tdt-0.6b-v3-fp16"));
  EXPECT_EQ(setup->marks.gpu_busy.load(), mark_free);
  EXPECT_EQ(call("remove_gpu_pack").value, nullptr) << "nothing installed";

  setup->marks.gpu_busy = mark_maintaining;
  EXPECT_EQ(call("install_gpu_pack").bytes,
            "The GPU add-on is being removed or repaired. Try again in a moment.");
  // Cancelling answers null and records its request even though the mark says maintaining, not
  // installing.
  EXPECT_EQ(call("cancel_gpu_install").value, nullptr);
  EXPECT_TRUE(setup->marks.gpu_cancel.load());
}

}  // namespace
}  // namespace wq
