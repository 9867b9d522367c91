#include "core/transcription/vod_progress_reporter.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/testing/recording_events.h"

namespace wq {
namespace {

using namespace std::chrono_literals;

std::vector<double> sent_progress(testing::RecordingEvents& events) {
  std::vector<double> sent;
  for (const auto& event : events.events()) sent.push_back(event.payload[3].get<double>());
  return sent;
}

// A batch reported right after the last event is held back; a flush once the
// 250 ms have passed sends it, and a second flush sends nothing more.
TEST(VodProgressReporter, AFlushSendsTheReportHeldBack) {
  testing::RecordingEvents events;
  auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  VodProgressReporter reporter(events, 7, 3, [&] { return now; });
  reporter.report(VodStatus::transcribing, 0);
  now += 249ms;
  reporter.report(VodStatus::transcribing, 0.25);
  reporter.flush();  // too soon still
  EXPECT_EQ(sent_progress(events), (std::vector<double>{0}));
  EXPECT_EQ(reporter.last_progress(), 0.25);

  now += 1ms;
  reporter.flush();
  reporter.flush();
  EXPECT_EQ(sent_progress(events), (std::vector<double>{0, 0.25}));
  EXPECT_EQ(events.events().back().payload, nlohmann::json::parse(R"([7, 3, "transcribing", 0.25])"));

  // Reports of one status go out once per 250 ms; the one held back last
  // waits for the flush.
  now += 100ms;
  reporter.report(VodStatus::transcribing, 0.3);
  now += 200ms;
  reporter.report(VodStatus::transcribing, 0.4);
  reporter.report(VodStatus::transcribing, 0.5);
  EXPECT_EQ(sent_progress(events), (std::vector<double>{0, 0.25, 0.4}));

  // A new status goes out at once, even right after another event, and a
  // flush then has nothing held back to send.
  reporter.report(VodStatus::paused, 0.5);
  now += 1s;
  reporter.flush();
  EXPECT_EQ(sent_progress(events), (std::vector<double>{0, 0.25, 0.4, 0.5}));
  EXPECT_EQ(events.events().back().payload[2], "paused");
}

}  // namespace
}  // namespace wq
