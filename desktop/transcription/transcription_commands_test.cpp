// The transcription commands through the dispatcher over a real library:
// the checks of a requested range, the stretch's JSON, the `vod` event and
// the wake-ups, and how pause, resume, retry, cancel and redo change a VOD's
// rows.

#include "desktop/transcription/transcription_commands.h"

#include <gtest/gtest.h>

#include "core/testing/recording_events.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/testing/row_fixture.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"

namespace wq {
namespace {

// Runs each command by name through a dispatcher and checks the answer, the rows, the recorded
// events and the wake-ups. Rows are prepared and read through library.db(), while the commands
// work on connections opened separately on the same library.
class TranscriptionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The length of 3600 is what the range checks and the open-ended gap in the tests below rest
    // on.
    vod = library.add_vod("1", 3600.0);
    auto core = std::make_shared<CoreState>(library.db().paths, library.open_again(), library.open_again(),
                                            library.open_again());
    // Both channels are needed to build a WorkerWake, but only the download receiver is kept. The
    // transcribe receiver goes away when SetUp returns, so wake_count sees one of the two sides.
    auto [download, download_wakes] = make_channel<std::monostate>();
    auto [transcribe, transcribe_wakes] = make_channel<std::monostate>();
    core->workers.wake.value = WorkerWake{download, transcribe};
    wakes = std::move(download_wakes);
    state.manage(core);
    register_transcription_commands(registry);
  }

  // The answer's JSON text, or "! " and the failure.
  std::string call(const std::string& name, nlohmann::json args) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
    Answer answer = testing::dispatched_answer(dispatcher, name, std::move(args));
    return answer.kind == Answer::Kind::error ? "! " + answer.bytes : answer.value.dump();
  }
  // Empties the channel while counting, so each call reports just the wake-ups since the call
  // before. The zero timeout ends the loop as soon as nothing is waiting.
  std::size_t wake_count() {
    std::size_t count = 0;
    std::optional<std::monostate> got;
    while (wakes.receive_for(got, std::chrono::milliseconds(0)) == ReceiveStatus::value) ++count;
    return count;
  }
  // Counts the whole recording and removes nothing, so unlike wake_count the number keeps growing
  // through a test.
  std::size_t vod_events() {
    std::size_t count = 0;
    for (const auto& event : events.events()) count += event.name == "vod";
    return count;
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> found;
    // Held by name: a range over `.value()` of the temporary would dangle.
    const auto stretches = list_stretches(library.db(), vod).value();
    for (const auto& stretch : stretches)
      found.push_back(std::string(status_name(stretch.status)));
    return found;
  }

  testing::RowLibrary library;
  int64_t vod = 0;
  ManagedState state;
  testing::RecordingEvents events;
  Receiver<std::monostate> wakes;
  CommandRegistry registry;
};

TEST_F(TranscriptionCommandsTest, TranscribeStretchChecksTheRangeAndQueuesOnce) {
  const std::string id = std::to_string(vod);
  struct Case {
    nlohmann::json args;
    std::string answer;
  } cases[] = {
      {{{"vodId", vod + 1}, {"start", 0}}, "! That VOD is gone."},
      {{{"vodId", vod}, {"start", -1}}, "! That stretch is empty."},
      {{{"vodId", vod}, {"start", 5}, {"end", 5}}, "! That stretch is empty."},
      {{{"vodId", vod}, {"start", 3600}}, "! That stretch is past the end of the VOD."},
  };
  // The ranges sit on the borders: an end equal to its start is empty, and a start of exactly 3600
  // already counts as past the end.
  for (const Case& c : cases) EXPECT_EQ(call("transcribe_stretch", c.args), c.answer) << c.args;
  // A refused request must not wake the workers.
  EXPECT_EQ(wake_count(), 0u);

  // The start is sent as the integer 0 but comes back as 0.0, since the command reads it as a
  // double.
  const std::string queued = R"({"id":1,"vod_id":)" + id +
                             R"(,"start":0.0,"end":null,"status":"queued","progress":0.0,"reached":null,)"
                             R"("error":null,"model":null})";
  EXPECT_EQ(call("transcribe_stretch", {{"vodId", vod}, {"start", 0}, {"end", nullptr}}), queued);
  // Leaving out `end` means the same as null. The repeated request answers with the same row, id
  // 1, instead of adding a second one, yet it still sends its event and wake-up, hence the two of
  // each below.
  EXPECT_EQ(call("transcribe_stretch", {{"vodId", vod}, {"start", 0}}), queued);
  EXPECT_EQ(wake_count(), 2u);
  EXPECT_EQ(vod_events(), 2u);
  // Past the end is refused only for the start.
  EXPECT_NE(
      call("transcribe_stretch", {{"vodId", vod}, {"start", 3590}, {"end", 4000}}).find(R"("end":4000.0)"),
      std::string::npos);
  EXPECT_EQ(call("transcript_stretches", {{"vodId", vod}}).front(), '[');
  // An unknown VOD is not an error when listing, just an empty array.
  EXPECT_EQ(call("transcript_stretches", {{"vodId", vod + 1}}), "[]");
}

TEST_F(TranscriptionCommandsTest, PauseRetryCancelAndRedoChangeTheRows) {
  library.exec(
      "INSERT INTO stretches (vod_id, start, end, status, progress, error) VALUES "
      "(?1, 0, 10, 'queued', 0, NULL), (?1, 10, 20, 'ready', 0, NULL), (?1, 20, 30, 'error', 0.4, 'broke')",
      vod);
  // Pause takes the queued and the ready stretch and leaves the one in error alone.
  EXPECT_EQ(call("pause_vod", {{"id", vod}}), "null");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"paused", "paused", "error"}));
  // With paused stretches still open the VOD doesn't count as finished, so redoing is refused.
  EXPECT_EQ(call("retranscribe_vod", {{"id", vod}}), "! Only finished VODs can be transcribed again.");
  // Without audio on disk they wait for the download thread again.
  EXPECT_EQ(call("retry_vod", {{"id", vod}}), "null");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"queued", "queued", "queued"}));
  // The third stretch had failed at 0.4; retrying it starts its progress from 0 again.
  EXPECT_EQ(list_stretches(library.db(), vod).value()[2].progress, 0);
  EXPECT_EQ(call("cancel_vod", {{"id", vod}}), "null");
  // Cancelling removes the open rows altogether, leaving no cancelled status behind.
  EXPECT_EQ(statuses(), std::vector<std::string>{});
  // Nothing open: retry queues the untranscribed gaps.
  library.exec(
      "INSERT INTO stretches (vod_id, start, end, status, progress, model) VALUES "
      "(?1, 0, 100, 'done', 1, 'old'), (?1, 250, 600, 'done', 1, 'parakeet-tdt-0.6b-v3-int8wo')",
      vod);
  EXPECT_EQ(call("retry_vod", {{"id", vod}}), "null");
  auto stretches = list_stretches(library.db(), vod).value();
  // Done are 0 to 100 and 250 to 600, so the gaps are 100 to 250 and 600 to the end. Sorted by
  // start, the new rows are at 1 and 3. ASSERT stops the test here if the count is off, before
  // those indexes are used.
  ASSERT_EQ(stretches.size(), 4u);
  EXPECT_EQ(std::pair(stretches[1].start, stretches[1].end), std::pair(100.0, std::optional<double>(250)));
  // The last gap has no end value rather than 3600.
  EXPECT_EQ(std::pair(stretches[3].start, stretches[3].end), std::pair(600.0, std::optional<double>()));
  // Drops the gaps just queued, so that only done stretches remain and the VOD can be redone.
  library.exec("DELETE FROM stretches WHERE status = 'queued'");
  // Redo what the old model made only.
  EXPECT_EQ(call("retranscribe_vod", {{"id", vod}, {"outdated", true}}), "null");
  stretches = list_stretches(library.db(), vod).value();
  // The old model's finished row stays beside its new queued copy, so 0 to 100 appears twice,
  // followed by 250 to 600.
  ASSERT_EQ(stretches.size(), 3u);
  EXPECT_EQ(stretches[1].status, VodStatus::queued);
  EXPECT_EQ(std::pair(stretches[1].start, stretches[1].end), std::pair(0.0, std::optional<double>(100)));
  // An unknown stretch id answers null, not a failure.
  EXPECT_EQ(call("cancel_stretch", {{"id", 999}}), "null");
}

// Resume takes up paused stretches only: a stretch in error stays as it is,
// and without a paused stretch nothing changes (no gaps queued, no event).
TEST_F(TranscriptionCommandsTest, ResumeRequeuesOnlyPausedStretches) {
  // The done stretch from 100 to 200 leaves gaps around it, so that wrongly queued gaps would show
  // up as extra rows.
  library.exec(
      "INSERT INTO stretches (vod_id, start, end, status, progress, error) VALUES "
      "(?1, 0, 10, 'paused', 0.5, NULL), (?1, 10, 20, 'error', 0.4, 'broke'), (?1, 100, 200, 'done', 1, NULL)",
      vod);
  EXPECT_EQ(call("resume_vod", {{"id", vod}}), "null");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"queued", "error", "done"}));
  EXPECT_EQ(list_stretches(library.db(), vod).value()[1].error, "broke");
  EXPECT_EQ(wake_count(), 1u);
  EXPECT_EQ(vod_events(), 1u);

  // Now just the queued stretch and the one in error are open, so this call finds nothing paused
  // and returns early.
  EXPECT_EQ(call("resume_vod", {{"id", vod}}), "null");
  // Leaves nothing open at all, the case in which retry would queue the gaps before 100 and after
  // 200.
  library.exec("DELETE FROM stretches WHERE status != 'done'");
  EXPECT_EQ(call("resume_vod", {{"id", vod}}), "null");
  EXPECT_EQ(statuses(), std::vector<std::string>{"done"});
  // The earlier count emptied the channel, so 0 covers the last two calls; the event count still
  // includes the first call's one.
  EXPECT_EQ(wake_count(), 0u);
  EXPECT_EQ(vod_events(), 1u);
}

}  // namespace
}  // namespace wq
