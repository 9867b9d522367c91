// The chat job in the program: its thread started on the core state as
// start-up starts it, woken as the VOD library wakes it, its VODs' events as
// the pages hear them, and `retry_chat` through the command dispatcher.

#include "desktop/chat/chat_job_thread.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/chat/chat_rows.h"
#include "core/chat_download/testing/chat_sites.h"
#include "core/clips/testing/model_fixture.h"
#include "core/testing/proc_scan.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "core/vods/vod_rows.h"
#include "desktop/chat/chat_commands.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"

namespace wq {
namespace {

using namespace std::chrono_literals;
using testing::RecordingEvents;

class ChatJobInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<nlohmann::json> edges;
    for (int i = 0; i < 25; ++i)
      edges.push_back(
          testing::twitch_edge("c" + std::to_string(i), i * 4.0, "viewer", "hello " + std::to_string(i)));
    // Smaller than the 25 comments, so a whole chat takes more than one page (10, 10 and 5).
    sites.page_size = 10;
    sites.add_twitch_video("314", edges);
    // The commands reach the core state through here, so `retry_chat` wakes the same job that the
    // thread runs.
    state.manage(core);
    register_chat_commands(registry);
    start_chat_job_thread(core, events, {&agent, &agent});
  }
  void TearDown() override {
    // Closing the wake channel ends the job; it lets go of the core state.
    core->chat_job.set_wake(Sender<int64_t>());
    // The two left are the fixture's pointer and the managed one; the thread holds a third until
    // the job returns. The wait matters because the job uses the events and the agent by
    // reference, and they go with the fixture.
    EXPECT_TRUE(testing::eventually([&] { return core.use_count() <= 2; }, 60s));
  }

  int64_t add(const std::string& platform, const std::string& platform_id) {
    VodInfo info = testing::sample_vod_info(platform_id, 100.0);
    info.platform = platform;
    return insert_vod(info, library.db()).value();
  }
  // Waits for the VOD's `vod` event with its chat in that state.
  bool chat_becomes(int64_t id, const std::string& chat) {
    // Looks through all events sent so far, so an event that came before the call counts too. The
    // name is checked first because other events' payloads may not be objects with an id.
    return events.wait_until(
        [&](const auto& sent) {
          return std::any_of(sent.begin(), sent.end(), [&](const auto& event) {
            return event.name == "vod" && event.payload["id"] == id && event.payload["chat"] == chat;
          });
        },
        120s);
  }
  // The names of the VOD's events, in order.
  std::vector<std::string> names_for(int64_t id) {
    std::vector<std::string> names;
    for (const auto& event : events.events()) {
      const nlohmann::json& payload = event.payload;
      // An event carries its VOD's id in one of three shapes: for VOD 7 the payload is 7, an array
      // starting with 7, or an object whose id is 7.
      const bool mine = payload.is_number()  ? payload == id
                        : payload.is_array() ? payload[0] == id
                                             : payload["id"] == id;
      if (mine) names.push_back(event.name);
    }
    return names;
  }

  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer server;
  testing::ChatSites sites{server};
  testing::ModelLibrary library;
  HttpAgent agent;
  RecordingEvents events;
  // Declared after the library, whose connections its initializer opens.
  std::shared_ptr<CoreState> core = std::make_shared<CoreState>(LibraryPaths{}, library.open_again(),
                                                                library.open_again(), library.open_again());
  ManagedState state;
  CommandRegistry registry;
};

TEST_F(ChatJobInTheProgram, AWokenTwitchVodGetsItsChat) {
  // The site was given the video as 314, so the chat must be found with the leading v as well.
  const int64_t id = add("twitch", "v314");
  wake_chat_job(core->chat_job, id);
  ASSERT_TRUE(chat_becomes(id, "done"));
  const auto names = names_for(id);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "chat-progress");
  EXPECT_EQ(names.back(), "vod");
  const auto saved = std::find(names.begin(), names.end(), "chat-saved");
  ASSERT_NE(saved, names.end());
  EXPECT_LT(saved, names.end() - 1);
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", id), 25);

  // A local file has no chat.
  const int64_t local = add("local", "/videos/x.mp4");
  wake_chat_job(core->chat_job, local);
  ASSERT_TRUE(chat_becomes(local, "none"));
  // The single event shows that no download was begun: there is no progress and nothing saved.
  EXPECT_EQ(names_for(local), std::vector<std::string>{"vod"});
}

TEST_F(ChatJobInTheProgram, TryAgainDownloadsAFailedChatAgain) {
  const int64_t id = add("twitch", "314");
  // Only requests that mention comments get the 404; the rest return nullopt and are answered by
  // the site as usual.
  sites.intercept = [](const testing::FixtureRequest& request) -> std::optional<testing::FixtureResponse> {
    if (request.body.find("comments") != std::string::npos) return testing::FixtureResponse::text("", 404);
    return std::nullopt;
  };
  ::testing::internal::CaptureStderr();
  wake_chat_job(core->chat_job, id);
  ASSERT_TRUE(chat_becomes(id, "failed"));
  ::testing::internal::GetCapturedStderr();
  // Cleared only after the failed state was seen, so the first attempt can't succeed by reaching
  // the restored site.
  sites.intercept = nullptr;

  CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
  const Answer answer = testing::dispatched_answer(dispatcher, "retry_chat", {{"id", id}});
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.bytes;
  EXPECT_TRUE(answer.value.is_null());
  // The first attempt ended in failed, so a done event can only come from the retry. The command's
  // null answer doesn't carry the outcome, hence the wait.
  ASSERT_TRUE(chat_becomes(id, "done"));
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", id), 25);
  EXPECT_EQ(library.conn().query_text("SELECT chat_error FROM vods WHERE id = ?1", id).value(), std::nullopt);
}

}  // namespace
}  // namespace wq
