/*
 * Runs the upkeep commands against a library on disk, then checks the answers together with what
 * is left behind: files, rows, busy marks and the workers' hold flag. Four tests start from
 * fill_library, whose byte counts and order of stretches the expected values rely on. Two tests
 * put a second thread beside clear_cache, holding a gate pass or a running stretch, because the
 * command has to block until that thread lets go. The last test drives CacheGate directly, without
 * the commands.
 */
#include "desktop/setup/upkeep_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/setup/model_catalogue.h"
#include "core/store/paths.h"
#include "core/testing/scoped_env.h"
#include "desktop/setup/testing/setup_command_fixture.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

class UpkeepCommandsTest : public testing::SetupCommandFixture {
 protected:
  UpkeepCommandsTest() {
    register_upkeep_commands(registry);
    open_core();
  }

  fs::path root() const { return library.paths().root; }

  // A library with something in every cache folder and in media, and a
  // stretch of each status with its audio downloaded.
  void fill_library() {
    const int64_t vod = library.add_vod("v1");
    library.add_vod("v2");
    library.exec("UPDATE vods SET audio_ext = 'm4a', audio_path = 'work/1.m4a' WHERE id = ?1", vod);
    // The order matters: the rows expected after clearing are listed by id, and a later test takes
    // stretch 2 as the transcribing one.
    for (const char* status : {"ready", "transcribing", "done", "queued"})
      library.exec(
          "INSERT INTO stretches (vod_id, start, status, progress, audio, audio_ext) "
          "VALUES (?1, 0, ?2, 0.5, 'work/1.s1.m4a', 'm4a')",
          vod, std::string(status));
    // Six files of 10 bytes make the 60 that cache_size has to report before the links are added.
    for (const char* folder :
         {"gpu/lib", "models/.parakeet-tdt-0.6b-v3-int8wo.partial", "bin", "gpu.partial", "emotes", "work"})
      testing::write_file(root() / folder / "file", std::string(10, 'x'));
    testing::write_file(root() / "media" / "1.mp4", std::string(1000, 'v'));
    // A link is counted as itself: never followed out of its folder.
    fs::create_symlink(root() / "media" / "1.mp4", root() / "work" / "1.mp4");
    // If followed, this link would add media's 1000 bytes to the cache size, and clearing emotes
    // could reach the media itself.
    fs::create_directory_symlink(root() / "media", root() / "emotes" / "media");
  }

  std::vector<std::string> stretch_rows() {
    std::vector<std::string> rows;
    // In SQL, text joined with NULL gives NULL, so coalesce puts '-' for a cleared column and
    // keeps the rest of the row visible.
    auto statement = library.conn().prepare(
        "SELECT status || ' ' || progress || ' ' || coalesce(audio, '-') || ' ' || coalesce(audio_ext, '-') "
        "FROM stretches ORDER BY id");
    while (statement->step().value()) rows.push_back(statement->column_text(0));
    return rows;
  }
};

TEST_F(UpkeepCommandsTest, SizesCountLinksAsThemselves) {
  EXPECT_EQ(call("cache_size").value, 0u);
  EXPECT_EQ(call("media_size").value, 0u);
  fill_library();
  // A link's own size is the length of the target path it stores. That varies with the library's
  // root, so it is measured here, not written as a number.
  const std::uint64_t links = fs::read_symlink(root() / "work" / "1.mp4").native().size() +
                              fs::read_symlink(root() / "emotes" / "media").native().size();
  EXPECT_EQ(call("cache_size").value, 60u + links);
  EXPECT_EQ(call("media_size").value, 1000u);
}

TEST_F(UpkeepCommandsTest, ClearingWaitsForDownloadsToEnd) {
  fill_library();
  // Stands for a setup download in progress. The refusal must leave this mark as it is, since it
  // belongs to the download and not to the command.
  setup->marks.setup_busy = mark_installing;
  const Answer refused = call("clear_cache");
  EXPECT_EQ(refused.kind, Answer::Kind::error);
  EXPECT_EQ(refused.bytes, "Wait for the current download to finish first.");
  EXPECT_EQ(setup->marks.setup_busy.load(), mark_installing);
  EXPECT_EQ(setup->marks.gpu_busy.load(), mark_free) << "the mark it took is given back";
  EXPECT_TRUE(fs::exists(root() / "gpu" / "lib" / "file"));
}

TEST_F(UpkeepCommandsTest, ClearingDeletesTheCacheOnceRunningJobsAreDone) {
  fill_library();
  // Taken before the command starts, so the gate can't close until the job resets the pass. A
  // command that didn't wait would have the job's 300 ms to delete the file it then looks for.
  auto pass = std::make_unique<CacheGate::Pass>(core->cache_gate.enter());
  std::thread job([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(fs::exists(root() / "work" / "file")) << "nothing deleted while a job runs";
    pass.reset();
  });
  const Answer cleared = call("clear_cache");
  // Joined ahead of the ASSERT: a failed one returns from the test, and destroying a thread that
  // is still joinable ends the process.
  job.join();
  ASSERT_EQ(cleared.kind, Answer::Kind::json) << cleared.bytes;
  EXPECT_EQ(cleared.value, nullptr);

  for (const char* gone : {"gpu", "gpu.partial", "emotes"}) EXPECT_FALSE(fs::exists(root() / gone)) << gone;
  // These folders have to stay, only emptied: is_empty throws for a path that doesn't exist.
  for (const char* empty : {"models", "bin", "work", "thumbs"})
    EXPECT_TRUE(fs::is_empty(root() / empty)) << empty;
  EXPECT_TRUE(fs::exists(root() / "media" / "1.mp4"));
  // The ready stretch goes back to queued at 0.0, while the others keep their status and progress.
  // All four lose their audio and its extension.
  EXPECT_EQ(stretch_rows(), (std::vector<std::string>{"queued 0.0 - -", "transcribing 0.5 - -",
                                                      "done 0.5 - -", "queued 0.5 - -"}));
  EXPECT_EQ(library.scalar("SELECT count(*) FROM vods WHERE audio_path IS NOT NULL OR audio_ext IS NOT NULL"),
            0);
  int vod_events = 0;
  for (const auto& event : events.events()) vod_events += event.name == "vod";
  EXPECT_EQ(vod_events, 2);
  EXPECT_EQ(setup->marks.setup_busy.load(), mark_free);
  EXPECT_EQ(setup->marks.gpu_busy.load(), mark_free);
  EXPECT_FALSE(core->workers.shared->hold);

  EXPECT_EQ(call("clear_cache").value, nullptr) << "nothing left to delete is no failure";
}

// A repair deletes what setup downloaded and checked; a model the user put
// in place by hand (in the catalogue's folder or another) is theirs.
TEST_F(UpkeepCommandsTest, ClearingKeepsModelsPlacedByHand) {
  const auto models = root() / "models";
  const std::string checked = std::string("models/parakeet-tdt-0.6b-v3-int8wo/") + kCheckedListName;
  // This list is what tells a model setup downloaded from one placed by hand: the fp16 folder
  // below has none, so it must be kept.
  testing::write_file(root() / checked, "list");
  testing::write_file(models / "parakeet-tdt-0.6b-v3-int8wo/tokens.txt", std::string(100, 't'));
  testing::write_file(models / "parakeet-tdt-0.6b-v3-fp16/tokens.txt", std::string(1000, 'h'));
  testing::write_file(models / "my-model/tokens.txt", std::string(1000, 'm'));
  testing::write_file(models / ".parakeet-tdt-0.6b-v3-fp16.partial/encoder.fp16.part", "half");
  // Counted are the list (4), the tokens beside it (100) and the unfinished download (4). The two
  // hand-placed files of 1000 bytes are left out.
  EXPECT_EQ(call("cache_size").value, 4u + 100u + 4u);

  ASSERT_EQ(call("clear_cache").kind, Answer::Kind::json);
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(models))
    left.push_back(fs::relative(entry.path(), models).string());
  // Directory iteration has no fixed order.
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"my-model", "my-model/tokens.txt", "parakeet-tdt-0.6b-v3-fp16",
                                            "parakeet-tdt-0.6b-v3-fp16/tokens.txt"}));
  EXPECT_EQ(call("cache_size").value, 0u);
}

TEST_F(UpkeepCommandsTest, ClearingPausesTheRunningStretchAndWaitsForItsWorker) {
  fill_library();
  WorkerState& workers = *core->workers.shared;
  // The running list gets a copy of this entry. The test still sees what the command asks for,
  // because stop and interrupt are pointers that the copy shares.
  RunningStretch entry{.stretch_id = 2, .vod_id = 1};
  {
    std::lock_guard lock(workers.mutex);
    // Starts as false, so the worker finding it true shows that the command set it.
    workers.hold = false;
    workers.running.push_back(entry);
  }
  // Stands for a transcription thread: it lets go of its stretch once asked.
  std::thread worker([&] {
    while (!entry.stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Checked before the stretch leaves the running list, since from then on the command is free
    // to delete.
    EXPECT_TRUE(fs::exists(root() / "work" / "file")) << "nothing deleted while a stretch runs";
    std::lock_guard lock(workers.mutex);
    EXPECT_TRUE(workers.hold) << "no new work while the cache is cleared";
    workers.running.clear();
  });
  const Answer cleared = call("clear_cache");
  worker.join();
  EXPECT_EQ(cleared.value, nullptr) << cleared.bytes;
  EXPECT_EQ(entry.interrupt->level, InterruptLevel::pause);
  EXPECT_FALSE(fs::exists(root() / "work" / "file"));
  EXPECT_FALSE(workers.hold);
}

TEST_F(UpkeepCommandsTest, YtDlpUpdateWaitsForSetup) {
  setup->marks.setup_busy = mark_installing;
  EXPECT_EQ(call("update_yt_dlp").bytes, "Setup is still downloading. Try again when it's done.");
  EXPECT_EQ(setup->marks.setup_busy.load(), mark_installing);
}

TEST(CacheGate, AJobThatOutlastsTheLimitKeepsTheGateOpen) {
  CacheGate gate;
  auto pass = std::make_unique<CacheGate::Pass>(gate.enter());
  // The pass is still held, so closing gives up after 50 ms. If the gate stayed closed, the next
  // enter would block this thread, the only one able to release the pass.
  EXPECT_FALSE(gate.close(std::chrono::milliseconds(50)));
  auto another = gate.enter();  // does not wait: the gate opened again
  pass.reset();
}

}  // namespace
}  // namespace wq
