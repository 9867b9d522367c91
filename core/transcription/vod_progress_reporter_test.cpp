#include "core/transcription/vod_progress_reporter.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/testing/recording_events.h"

namespace wq {
namespace {

std::vector<double> sent_progress(testing::RecordingEvents& events) {
  std::vector<double> sent;
  for (const auto& event : events.events()) sent.push_back(event.payload[3].get<double>());
  return sent;
}

// A batch reported right after the last event is held back; a flush once the
// 250 ms have passed sends it, and a second flush sends nothing more.
TEST(VodProgressReporter, AFlushSendsTheReportHeldBack) {
  testing::RecordingEvents events;
  VodProgressReporter reporter(events, 7, 3);
  reporter.report(VodStatus::transcribing, 0);
  reporter.report(VodStatus::transcribing, 0.25);
  reporter.flush();  // too soon still
  EXPECT_EQ(sent_progress(events), (std::vector<double>{0}));
  EXPECT_EQ(reporter.last_progress(), 0.25);

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  reporter.flush();
  reporter.flush();
  EXPECT_EQ(sent_progress(events), (std::vector<double>{0, 0.25}));
  EXPECT_EQ(events.events().back().payload, nlohmann::json::parse(R"([7, 3, "transcribing", 0.25])"));

  // Nothing held back: a flush sends nothing; a new status goes out at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  reporter.flush();
  reporter.report(VodStatus::paused, 0.25);
  EXPECT_EQ(sent_progress(events), (std::vector<double>{0, 0.25, 0.25}));
  EXPECT_EQ(events.events().back().payload[2], "paused");
}

}  // namespace
}  // namespace wq
