// The job list through the dispatcher over a real library: what `list_jobs`
// lists of the clips and erase queues, drags and receives; what `cancel_job`
// does to each kind; and the `jobs` events the job-list thread sends.

#include "desktop/transcription/job_list_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "core/clips/testing/model_fixture.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/drop_target/received_file.h"

namespace wq {
namespace {

class JobListCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vod = library.add_vod("1", 3600.0, "Long stream");
    edit = library.new_edit("Best bits");
    shown = library.new_bar_clip(library.whole_of(vod), "Shown clip");
    hidden = library.new_bar_clip(library.whole_of(vod), "Hidden clip");
    for (int64_t clip : {shown, hidden}) library.piece(clip, vod, 10, 20);
    library.exec("UPDATE clips SET shown = 0 WHERE id = ?1", hidden);
    core = std::make_shared<CoreState>(library.db().paths, library.open_again(), library.open_again(),
                                       library.open_again());
    state.manage(core);
    register_job_list_commands(registry);
  }

  nlohmann::json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
    Answer answer = testing::dispatched_answer(dispatcher, name, std::move(args));
    EXPECT_NE(answer.kind, Answer::Kind::error) << answer.bytes;
    return answer.value;
  }
  static nlohmann::json entry(const char* kind, int64_t id, const char* label, bool running,
                              nlohmann::json progress = nullptr) {
    return {{"kind", kind}, {"id", id}, {"label", label}, {"running", running}, {"progress", progress}};
  }

  testing::ModelLibrary library;
  int64_t vod = 0, edit = 0, shown = 0, hidden = 0;
  std::shared_ptr<CoreState> core;
  ManagedState state;
  testing::RecordingEvents events;
  CommandRegistry registry;
};

TEST_F(JobListCommandsTest, ListsClipsEditsErasesAndReceivesInThatOrder) {
  EXPECT_EQ(call("list_jobs"), nlohmann::json::array());

  JobBoard& jobs = core->jobs;
  for (int64_t id : {edit, shown, shown, hidden, int64_t{999}}) jobs.clips.queue_job(id);
  auto running = jobs.clips.take_next_job();
  JobBoard::started(jobs.clips_and_renders, edit);
  jobs.erase.queue_job({vod, false});
  jobs.start_receive({1, "unsized.mp4", std::nullopt});
  ReceiveJob sized{2, "sized.mp4", 100};
  sized.received->store(150);
  jobs.start_receive(sized);

  // The running edit has no progress yet; the clip queued twice shows once;
  // the hidden clip and the missing one are left out.
  const nlohmann::json receives = {entry("receive", 1, "unsized.mp4", true),
                                   entry("receive", 2, "sized.mp4", true, 1.0)};
  nlohmann::json expected = {entry("edit", edit, "Best bits", true),
                             entry("clip", shown, "Shown clip", false),
                             entry("erase", vod, "Long stream", false)};
  for (const auto& receive : receives) expected.push_back(receive);
  EXPECT_EQ(call("list_jobs"), expected);

  // A drag holds the hidden clip: listed until the last drag lets go.
  jobs.hold_clips({hidden, hidden}, true);
  jobs.hold_clips({hidden}, true);
  jobs.progress(jobs.clips_and_renders, edit, 1.5);
  expected = {entry("edit", edit, "Best bits", true, 1.0), entry("clip", shown, "Shown clip", false),
              entry("clip", hidden, "Hidden clip", false), entry("erase", vod, "Long stream", false)};
  for (const auto& receive : receives) expected.push_back(receive);
  EXPECT_EQ(call("list_jobs"), expected);
  jobs.hold_clips({hidden}, false);
  EXPECT_EQ(call("list_jobs").size(), 6u) << "the second drag still holds it";
  jobs.hold_clips({hidden}, false);
  EXPECT_EQ(call("list_jobs").size(), 5u);
  EXPECT_FALSE(running.stop->load());
}

TEST_F(JobListCommandsTest, CancelJobStopsRunsTakesBackWaitingAndEndsReceives) {
  JobBoard& jobs = core->jobs;
  std::vector<int64_t> canceled_waiting;
  jobs.cancel_waiting_clip.value = [&](int64_t id) { canceled_waiting.push_back(id); };
  int notices = 0;
  jobs.clips.on_change.set_once([&] { ++notices; });

  // A clip that runs and also waits: the waiting entry goes, the run stops
  // and is recorded as canceled; nothing else is told.
  jobs.clips.queue_job(shown);
  auto running = jobs.clips.take_next_job();
  jobs.clips.queue_job(shown);
  jobs.clips.queue_job(edit);
  call("cancel_job", {{"kind", "clip"}, {"id", shown}});
  EXPECT_TRUE(running.stop->load());
  EXPECT_EQ(jobs.canceled_clips.value, std::set<int64_t>{shown});
  EXPECT_TRUE(canceled_waiting.empty());
  EXPECT_EQ(jobs.clips.snapshot().second, std::vector<int64_t>{edit});
  jobs.clips.finish_job();

  // An edit that only waits: taken back and its render canceled.
  call("cancel_job", {{"kind", "edit"}, {"id", edit}});
  EXPECT_EQ(canceled_waiting, std::vector<int64_t>{edit});
  // A clip that neither waits nor runs is left alone.
  call("cancel_job", {{"kind", "clip"}, {"id", hidden}});
  EXPECT_EQ(canceled_waiting, std::vector<int64_t>{edit});

  // Erase: the waiting entry goes, the running one is stopped.
  jobs.erase.queue_job({vod, false});
  auto erasing = jobs.erase.take_next_job();
  jobs.erase.queue_job({vod, false});
  call("cancel_job", {{"kind", "erase"}, {"id", vod}});
  EXPECT_TRUE(erasing.stop->load());
  EXPECT_TRUE(jobs.erase.snapshot().second.empty());
  jobs.erase.finish_job();

  // Receive: the first with the id leaves the list and is told to stop; an
  // unknown id sends no notice.
  auto [sender, received] = make_channel<std::monostate>();
  jobs.notices.value = sender;
  ReceiveJob first{4, "a.mp4", std::nullopt};
  jobs.start_receive(first);
  jobs.start_receive({5, "b.mp4", std::nullopt});
  std::optional<std::monostate> got;
  while (received.receive_for(got, std::chrono::milliseconds(0)) == ReceiveStatus::value) {
  }
  call("cancel_job", {{"kind", "receive"}, {"id", 99}});
  EXPECT_NE(received.receive_for(got, std::chrono::milliseconds(0)), ReceiveStatus::value);
  call("cancel_job", {{"kind", "receive"}, {"id", 4}});
  EXPECT_EQ(received.receive_for(got, std::chrono::milliseconds(0)), ReceiveStatus::value);
  EXPECT_TRUE(first.cancel->load());
  EXPECT_EQ(call("list_jobs"), nlohmann::json::array({entry("receive", 5, "b.mp4", true)}));
}

// A file whose size its sender didn't give at first (a dropped virtual file)
// shows progress on the list once the size is known, with a notice.
TEST_F(JobListCommandsTest, AReceiveShowsProgressOnceItsSizeIsKnown) {
  testing::TempDir incoming;
  JobBoard& jobs = core->jobs;
  auto receive = ReceivedFile::begin(jobs, incoming.path(), "clip.mp4", std::nullopt);
  ASSERT_TRUE(receive) << receive.error().text();
  ASSERT_TRUE(receive->write(std::string(50, 'x')));
  const int64_t id = call("list_jobs").at(0)["id"].get<int64_t>();
  EXPECT_EQ(call("list_jobs"), nlohmann::json::array({entry("receive", id, "clip.mp4", true)}));
  auto [sender, noticed] = make_channel<std::monostate>();
  jobs.notices.value = sender;
  receive->set_expected(200);
  std::optional<std::monostate> got;
  EXPECT_EQ(noticed.receive_for(got, std::chrono::milliseconds(0)), ReceiveStatus::value);
  EXPECT_EQ(call("list_jobs"), nlohmann::json::array({entry("receive", id, "clip.mp4", true, 0.25)}));
}

TEST_F(JobListCommandsTest, TheJobListThreadSendsJobsOnlyWhenTheListChanged) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<nlohmann::json> lists;
  events.on_emit = [&](std::string_view name, const nlohmann::json& payload) {
    if (name != "jobs") return;
    std::lock_guard lock(mutex);
    lists.push_back(payload);
    arrived.notify_all();
  };
  auto wait_for = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return lists.size() >= count; });
  };

  auto [sender, notices] = make_channel<std::monostate>();
  core->jobs.notices.value = sender;
  core->jobs.clips.on_change.set_once([this] { core->jobs.notify(); });
  std::thread emitter([this, notices = std::move(notices)]() mutable {
    job_list_emitter(*core, events, std::move(notices));
  });

  // The first notice always sends; one with nothing changed does not. Each
  // wait also shows that every earlier notice was taken.
  core->jobs.notify();
  ASSERT_TRUE(wait_for(1));
  core->jobs.notify();
  core->jobs.clips.queue_job(edit);
  ASSERT_TRUE(wait_for(2));
  core->jobs.clips.queue_job(shown);
  ASSERT_TRUE(wait_for(3));
  call("reorder_jobs", {{"ids", {shown, edit}}});
  ASSERT_TRUE(wait_for(4));
  call("reorder_jobs", {{"ids", {shown, edit}}});  // nothing moves: no notice
  core->jobs.clips.remove_waiting(edit);
  ASSERT_TRUE(wait_for(5));

  core->jobs.notices.value.reset();
  sender = {};
  emitter.join();
  ASSERT_EQ(lists.size(), 5u);
  EXPECT_EQ(lists[0], nlohmann::json::array());
  EXPECT_EQ(lists[1].size(), 1u);
  EXPECT_EQ(lists[2].size(), 2u);
  EXPECT_EQ(lists[3][0]["id"], shown) << "reordered";
  EXPECT_EQ(lists[4], nlohmann::json::array({entry("clip", shown, "Shown clip", false)}));
}

}  // namespace
}  // namespace wq
