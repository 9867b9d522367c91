/*
 * Checks the throttle, the payload's shape, the order in which a run ends, and the marks that keep
 * operations apart. A recording sink collects the events, and a hand-set clock makes the throttle
 * test independent of real time.
 */
#include "core/setup/setup_progress.h"

#include <gtest/gtest.h>

#include "core/testing/recording_events.h"

namespace wq {
namespace {

using namespace std::chrono_literals;
using testing::RecordingEvents;

TEST(ProgressReporter, ThrottlesAnUnchangedStepTo250Ms) {
  RecordingEvents events;
  WorkMarks marks;
  // The reporter's clock reads this variable by reference, so setting it moves time.
  std::chrono::steady_clock::time_point clock{};
  ProgressReporter reporter(events, "gpu-progress", &marks, [&] { return clock; });
  // The drops at 100 and 200 ms don't move the window: 300 ms is measured from 0 and goes out. The
  // new step at 310 ms goes out at once, and 560 ms is exactly 250 later, which is enough.
  const struct {
    std::chrono::milliseconds at;
    const char* step;
    bool sent;
  } reports[] = {
      {0ms, "Downloading cuDNN", true},    {100ms, "Downloading cuDNN", false},
      {200ms, "Downloading cuDNN", false}, {300ms, "Downloading cuDNN", true},
      {310ms, "Unpacking cuDNN", true},    {320ms, "Unpacking cuDNN", false},
      {560ms, "Unpacking cuDNN", true},
  };
  std::size_t expected_events = 0;
  for (const auto& entry : reports) {
    clock = std::chrono::steady_clock::time_point{} + entry.at;
    SetupProgress progress;
    progress.step = entry.step;
    // The time doubles as the byte count, so the recorded progress shows which report it came
    // from.
    progress.done = static_cast<std::uint64_t>(entry.at.count());
    reporter.report(progress);
    if (entry.sent) ++expected_events;
    ASSERT_EQ(events.events().size(), expected_events) << "report at " << entry.at.count() << " ms";
    // Sent or dropped, the latest report is what the GPU status shows.
    EXPECT_EQ(marks.gpu_last_progress().value()["done"], entry.at.count());
  }
}

TEST(ProgressReporter, PayloadHoldsTheFieldsAndTheItem) {
  RecordingEvents events;
  ProgressReporter reporter(events, "setup-progress");
  // In field order: 10 of 100 bytes over the run, 10 of the current file, whose size is unknown,
  // part 1 of 3.
  SetupProgress progress{"Downloading yt-dlp", 10, 100, 10, std::nullopt, 1, 3};
  reporter.report(progress, "yt-dlp");
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].name, "setup-progress");
  // The recorded payload lists its keys alphabetically, not in the order progress_payload adds
  // them.
  EXPECT_EQ(events.events()[0].payload.dump(),
            R"({"done":10,"file_done":10,"file_size":null,"item":"yt-dlp","part":1,"parts":3,)"
            R"("step":"Downloading yt-dlp","total":100})");
  send_ytdlp_progress(events, progress);
  send_ytdlp_progress(events, progress);  // never throttled
  // One event from the reporter and two from the direct calls, though those two are identical.
  ASSERT_EQ(events.events().size(), 3u);
  EXPECT_FALSE(events.events()[2].payload.contains("item"));
}

TEST(FinishRun, FreesTheMarkBeforeSendingAndHidesCancels) {
  // Two layers of context, to show that a wrapped cancel still counts as one and gives a null
  // payload.
  Error wrapped_cancel = Error::canceled();
  wrapped_cancel.context("download ffmpeg").context("set up the tools");
  Error failure("A download was damaged or changed on the way, so Wrenquill threw it away. Try again.");
  failure.context("install ffmpeg");
  const struct {
    Result<void> outcome;
    nlohmann::json payload;
  } cases[] = {
      {Result<void>{}, nullptr},
      {std::unexpected(wrapped_cancel), nullptr},
      {std::unexpected(failure), failure.text()},
  };
  for (const auto& c : cases) {
    RecordingEvents events;
    WorkMarks marks;
    marks.gpu_busy = mark_installing;
    marks.set_gpu_last_progress(nlohmann::json{{"step", "x"}});
    bool free_when_sent = false;
    // Runs during the emit, so it sees the marks as a front end answering the event would.
    events.on_emit = [&](std::string_view, const nlohmann::json&) {
      free_when_sent = marks.gpu_busy == mark_free && !marks.gpu_last_progress();
    };
    finish_run(events, "gpu-done", marks.gpu_busy, c.outcome, &marks);
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].name, "gpu-done");
    EXPECT_EQ(events.events()[0].payload, c.payload);
    EXPECT_TRUE(free_when_sent);
  }
}

TEST(WorkMarks, OneOperationAtATime) {
  WorkMarks marks;
  // take_mark answers the mark it found: mark_free means the caller now holds it, anything else
  // names the operation in the way.
  EXPECT_EQ(take_mark(marks.setup_busy, mark_installing), mark_free);
  EXPECT_EQ(take_mark(marks.setup_busy, mark_maintaining), mark_installing);
  // With no GPU run there is nothing to cancel, and the flag must stay unset.
  EXPECT_FALSE(request_cancel(marks.gpu_busy, marks.gpu_cancel));
  EXPECT_FALSE(marks.gpu_cancel);
  EXPECT_TRUE(request_cancel(marks.setup_busy, marks.setup_cancel));
  EXPECT_TRUE(marks.setup_cancel);
  marks.setup_busy = mark_free;
  {
    EXPECT_EQ(take_mark(marks.gpu_busy, mark_maintaining), mark_free);
    // Takes over the mark taken just above and frees it at the end of the block.
    MarkHold hold(marks.gpu_busy);
    EXPECT_EQ(take_mark(marks.gpu_busy, mark_installing), mark_maintaining);
  }
  EXPECT_EQ(marks.gpu_busy, mark_free);
}

}  // namespace
}  // namespace wq
