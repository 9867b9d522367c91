#include "desktop/events/event_hub.h"

#include <gtest/gtest.h>

#include <thread>

namespace wq {
namespace {

using namespace std::chrono_literals;

TEST(EventHub, FramesCarryTheNameAndOneLineOfJson) {
  EXPECT_EQ(event_frame("vod-removed", 7), "event: vod-removed\ndata: 7\n\n");
  EXPECT_EQ(event_frame("vod-progress", nlohmann::json::array({1, 2, "done", 0.5})),
            "event: vod-progress\ndata: [1,2,\"done\",0.5]\n\n");
  // Line breaks inside strings stay escaped; bad UTF-8 is replaced, not fatal.
  EXPECT_EQ(event_frame("setup-done", "two\nlines"), "event: setup-done\ndata: \"two\\nlines\"\n\n");
  EXPECT_EQ(event_frame("x", std::string("\xff")), "event: x\ndata: \"\xef\xbf\xbd\"\n\n");
  // A record goes out with its keys in the order it was written.
  EXPECT_EQ(event_frame("setup-progress", nlohmann::ordered_json{{"step", "ffmpeg"}, {"done", 1}}),
            "event: setup-progress\ndata: {\"step\":\"ffmpeg\",\"done\":1}\n\n");
}

TEST(EventHub, EveryOpenPageGetsEveryEventInOrder) {
  EventHub hub;
  auto first = hub.subscribe();
  auto second = hub.subscribe();
  EventSink& sink = hub;
  sink.emit("a", 1);
  sink.emit("b", 2);
  for (const auto& page : {first, second}) {
    EXPECT_EQ(page->next(0ms), event_frame("a", 1));
    EXPECT_EQ(page->next(0ms), event_frame("b", 2));
    EXPECT_EQ(page->next(0ms), std::nullopt);
  }
  second.reset();
  EXPECT_EQ(hub.subscriber_count(), 1u);
  sink.emit("c", 3);
  EXPECT_EQ(first->next(0ms), event_frame("c", 3));
}

// An event for one web view reaches the pages that said they are shown in
// it, and no other: not another window's, nor a page that named none.
TEST(EventHub, AnEventForOneWebViewReachesItsPagesAlone) {
  EventHub hub;
  auto main_page = hub.subscribe("main");
  auto other_window = hub.subscribe("other");
  auto browser_tab = hub.subscribe();
  hub.emit_to("main", "drag-enter", 1);
  hub.emit("vod", 2);
  EXPECT_EQ(main_page->next(0ms), event_frame("drag-enter", 1));
  for (const auto& page : {main_page, other_window, browser_tab}) {
    EXPECT_EQ(page->next(0ms), event_frame("vod", 2));
    EXPECT_EQ(page->next(0ms), std::nullopt);
  }
}

TEST(EventHub, AWaitingPageWakesForAnEventFromAnotherThread) {
  EventHub hub;
  auto page = hub.subscribe();
  std::thread emitter([&] { hub.emit("jobs", nlohmann::json::array()); });
  auto frame = page->next(10s);  // returns as soon as the event is there
  emitter.join();
  EXPECT_EQ(frame, event_frame("jobs", nlohmann::json::array()));
}

TEST(EventHub, APageThatStopsReadingIsCutOff) {
  EventHub hub(3);
  auto stalled = hub.subscribe();
  auto reading = hub.subscribe();
  for (int i = 0; i < 5; ++i) {
    hub.emit("n", i);
    EXPECT_EQ(reading->next(0ms), event_frame("n", i));
  }
  EXPECT_TRUE(stalled->closed());
  EXPECT_TRUE(stalled->cut_off());
  EXPECT_EQ(stalled->next(0ms), std::nullopt);
  EXPECT_FALSE(reading->closed());
  EXPECT_FALSE(reading->cut_off());
}

TEST(EventHub, ClosingEndsEveryStream) {
  EventHub hub;
  auto page = hub.subscribe();
  std::thread closer([&] { hub.close_all(); });
  EXPECT_EQ(page->next(10s), std::nullopt);
  closer.join();
  EXPECT_TRUE(page->closed());
  EXPECT_FALSE(page->cut_off());  // the program is closing: nothing was missed
  EXPECT_TRUE(hub.subscribe()->closed());
}

}  // namespace
}  // namespace wq
