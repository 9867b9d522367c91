// A stand-in back end for testing the page's transport in a real browser: the
// real app server serving the real front end, and the real command channel,
// whose calls are answered here instead of by the program's commands:
//   "sleep_one_second"  answers {"slept": <the call's "n">} a second later
//   "meet"              waits until "of" calls of "meet" have come (at most a
//                       minute), then answers whether they all did
//   "echo_bytes"        (raw) answers its bytes, then the "tag" header's value
//   "emit"              emits the event "jobs" with its "payload", answers null
//   "emit_burst"        emits "count" events "jobs" of "size" bytes as fast
//                       as it can, answers null
//   "fail"              answers the sentence "That call failed."
//   anything else       answers null at once
// It prints {"origin", "channel", "secret"} as one JSON line and serves until
// its standard input closes. "--send-queue N" sets how many bytes a page may
// leave unread before its socket ends.

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/app_server/app_server.h"
#include "desktop/channel/channel_secret.h"
#include "desktop/channel/command_channel.h"
#include "desktop/events/event_hub.h"

namespace {

struct Meeting {
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;
};

void answer_call(wq::CommandCall call, wq::EventHub& events) {
  using wq::Answer;
  const auto& name = call.name();
  if (name == "sleep_one_second") {
    std::thread([call = std::move(call)]() mutable {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      call.answer(Answer::of({{"slept", call.json()->value("n", 0)}}));
    }).detach();
  } else if (name == "meet") {
    static Meeting meeting;
    std::thread([call = std::move(call)]() mutable {
      int of = call.json()->value("of", 1);
      std::unique_lock lock(meeting.mutex);
      ++meeting.count;
      meeting.arrived.notify_all();
      bool met = meeting.arrived.wait_for(lock, std::chrono::minutes(1), [&] { return meeting.count >= of; });
      lock.unlock();
      call.answer(Answer::of(met));
    }).detach();
  } else if (name == "echo_bytes") {
    const std::string* tag = call.header("tag");
    call.answer(Answer::raw(call.bytes() + (tag ? *tag : "")));
  } else if (name == "emit") {
    events.emit("jobs", nlohmann::ordered_json(call.json()->value("payload", nlohmann::json())));
    call.answer(Answer::null());
  } else if (name == "emit_burst") {
    int count = call.json()->value("count", 0);
    std::string filler(call.json()->value("size", 0), 'x');
    for (int i = 0; i < count; ++i) events.emit("jobs", nlohmann::ordered_json::array({i, filler}));
    call.answer(Answer::null());
  } else if (name == "fail") {
    call.answer(Answer::error("That call failed."));
  } else {
    call.answer(Answer::null());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t send_queue = 64u << 20;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--send-queue") send_queue = std::stoul(argv[i + 1]);
  auto server = wq::AppServer::start({});
  auto secret = wq::new_channel_secret();
  if (!server || !secret) {
    std::cerr << "channel fixture: can't start\n";
    return 1;
  }
  wq::EventHub events;
  auto channel = wq::CommandChannel::start({
      .app_origin = (*server)->origin(),
      .secret = *secret,
      .deliver = [&events](wq::CommandCall call) { answer_call(std::move(call), events); },
      .events = &events,
      .send_queue_bytes = send_queue,
  });
  if (!channel) {
    std::cerr << "channel fixture: " << channel.error().text() << "\n";
    return 1;
  }
  (*server)->add_connect_source((*channel)->origin());
  (*server)->add_connect_source((*channel)->socket_origin());
  std::cout << nlohmann::json{{"origin", (*server)->origin()},
                              {"channel", (*channel)->origin()},
                              {"secret", *secret}}
                   .dump()
            << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  events.close_all();
  return 0;
}
