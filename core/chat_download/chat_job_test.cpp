// The chat job over a real library and a loopback stand-in for Twitch: what
// each outcome records, the events it sends, the start-up list's order,
// stops through the control and retries.

#include "core/chat_download/chat_job.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/annotations_import/annotations_import.h"
#include "core/chat/chat_rows.h"
#include "core/chat_download/testing/chat_sites.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "core/vod_removal/vod_removal.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

using namespace std::chrono_literals;
using testing::RecordingEvents;

// The values go in falling, so the sorting is tested too. With 10 added there are twenty, 10 to
// 200, and the middle two, 100 and 110, average to 105. With 1000 added the eleventh of twenty-one
// is 110, so one outlier barely moves the result.
TEST(ChatJob, StartEstimateIsTheMedianOfTwentyOrMore) {
  std::vector<double> samples;
  for (int i = 20; i >= 2; --i) samples.push_back(i * 10);
  EXPECT_EQ(start_estimate(samples), std::nullopt);  // 19
  samples.push_back(10);
  EXPECT_EQ(start_estimate(samples), 105.0);
  samples.push_back(1000);
  EXPECT_EQ(start_estimate(samples), 110.0);
}

TEST(ChatJob, ProgressGoesOutWhenTheWholePercentChanges) {
  RecordingEvents events;
  ChatProgressReporter report(events, 7);
  // The whole percentages are 0, 0, 1, 1, 0, 50 and the int32_t maximum. The reporter starts from
  // -1, so the first 0 goes out, and the two repeats are dropped.
  for (double fraction : {0.001, 0.004, 0.011, 0.0119, std::nan(""), 0.5, 1e300}) report(fraction);
  std::vector<std::string> sent;
  for (const auto& event : events.events()) {
    EXPECT_EQ(event.name, "chat-progress");
    sent.push_back(event.payload.dump());
  }
  // NaN counts as 0 % (a change after 1 %) and goes out as null.
  EXPECT_EQ(sent, (std::vector<std::string>{"[7,0.001]", "[7,0.011]", "[7,null]", "[7,0.5]", "[7,1e+300]"}));
}

class ChatJobRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Thirty messages, three seconds apart, from 0 to 87 s. Each send time is midnight plus the
    // message's own offset, so every difference between the two is the same and the estimated
    // start must be exactly midnight. With 10 to a page they fill three pages.
    std::vector<nlohmann::json> edges;
    for (int i = 0; i < 30; ++i)
      edges.push_back(testing::twitch_edge(
          "c" + std::to_string(i), i * 3.0, "viewer", "hi " + std::to_string(i),
          "2024-01-01T00:" + std::string(i * 3 / 60 < 10 ? "0" : "") + std::to_string(i * 3 / 60) + ":" +
              (i * 3 % 60 < 10 ? "0" : "") + std::to_string(i * 3 % 60) + "Z"));
    sites.page_size = 10;
    sites.add_twitch_video("100", edges);
  }

  // Inserts through the library's own connection, while the job under test writes through
  // `writer`, a second one opened on the same library.
  int64_t add(const std::string& platform, const std::string& platform_id) {
    VodInfo info = testing::sample_vod_info(platform_id, 100.0);
    info.platform = platform;
    return insert_vod(info, library.db()).value();
  }
  // Gives "state|error". A null chat column reads as pending and a null error as empty text, so a
  // fresh row gives "pending|".
  std::string state(int64_t id) {
    return library.conn()
        .query_text(
            "SELECT coalesce(chat, 'pending') || '|' || coalesce(chat_error, '') FROM vods WHERE id = ?1", id)
        .value()
        .value_or("");
  }
  std::vector<std::string> names() {
    std::vector<std::string> all;
    for (const auto& event : events.events()) all.push_back(event.name);
    return all;
  }

  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer server;
  testing::ChatSites sites{server};
  testing::RowLibrary library;
  LockedLibrary writer{library.open_again()};
  HttpAgent agent;
  ChatJobControl control;
  RecordingEvents events;
  testing::TempDir root;
  // Declared last because it holds references to the members above, which must be built before it
  // and destroyed after it. Both network roles use the test's own agent, so requests can reach the
  // loopback server.
  ChatJobContext context{handle_of(writer), control, events, root.path(), {&agent, &agent}};
};

TEST_F(ChatJobRun, ATwitchVodsChatIsDoneWithItsEventsAndStartTime) {
  // The row says v100 while the site knows the video as 100, so this also covers matching the two.
  const int64_t id = add("twitch", "v100");
  run_chat_vod(context, id);
  EXPECT_EQ(state(id), "done|");
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", id), 30);
  // Thirty samples are enough for an estimate, which needs twenty.
  EXPECT_EQ(library.conn().query_text("SELECT started_at FROM vods WHERE id = ?1", id).value(),
            "2024-01-01T00:00:00Z");
  const auto sent = names();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.back(), "vod");
  EXPECT_EQ(events.events().back().payload["chat"], "done");
  EXPECT_NE(std::find(sent.begin(), sent.end(), "chat-saved"), sent.end());
  EXPECT_LT(std::find(sent.begin(), sent.end(), "chat-progress"), std::find(sent.begin(), sent.end(), "vod"));
  // The tenth message, the last of the first page, lies at 27 s; over the 100 given to
  // sample_vod_info that is 0.27.
  EXPECT_EQ(events.events().front().payload, nlohmann::json::parse("[" + std::to_string(id) + ",0.27]"));
  EXPECT_EQ(library.scalar("SELECT chat_slices IS NULL FROM vods WHERE id = ?1", id), 1);

  // Woken again once done: nothing happens.
  const size_t before = events.events().size();
  run_chat_vod(context, id);
  EXPECT_EQ(events.events().size(), before);
}

TEST_F(ChatJobRun, OutcomesOtherThanDone) {
  // No routine matches this platform, so the row goes straight to "none" with a single `vod` event
  // and no progress.
  const int64_t local = add("local", "/videos/a.mp4");
  run_chat_vod(context, local);
  EXPECT_EQ(state(local), "none|");
  EXPECT_EQ(names(), std::vector<std::string>{"vod"});

  // The site was never given a video 404, so the routine answers with an error, which must reach
  // both the row and stderr.
  const int64_t gone = add("twitch", "404");
  ::testing::internal::CaptureStderr();
  run_chat_vod(context, gone);
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(state(gone), "failed|Twitch says this VOD doesn't exist. It may have been deleted.");
  EXPECT_NE(diagnostics.find("chat for VOD " + std::to_string(gone) + ": Twitch says"), std::string::npos);

  // A removed VOD is left alone; a missing one too.
  const int64_t removed = add("twitch", "v100x");
  ASSERT_TRUE(unlist_vod(library.db(), removed));
  run_chat_vod(context, removed);
  run_chat_vod(context, 99999);
  // Still pending shows that the run returned before the download: any recorded outcome would have
  // replaced it.
  EXPECT_EQ(state(removed), "pending|");
}

TEST_F(ChatJobRun, AStopRecordsNothingAndARetryDownloadsAgain) {
  const int64_t id = add("twitch", "100");
  // An earlier failure with its own text makes a wrongly recorded outcome visible, since that
  // would overwrite either the state or the sentence.
  ASSERT_TRUE(set_chat_state(library.db(), id, ChatState::failed, "earlier"));
  // Stopped at its first page: the state stays "failed", no `vod` event.
  sites.intercept = [&](const testing::FixtureRequest& request) -> std::optional<testing::FixtureResponse> {
    // The stop comes from inside a request, when the slot surely holds this VOD; stopping before
    // the run would find an empty slot and do nothing.
    if (request.body.find("comments") != std::string::npos) stop_chat_job(control, id);
    return std::nullopt;
  };
  run_chat_vod(context, id);
  EXPECT_EQ(state(id), "failed|earlier");
  for (const auto& name : names()) EXPECT_NE(name, "vod");
  stop_chat_job(control, id);  // nothing runs now: nothing happens

  // retry_chat: pending, a `vod` event, and the id on the wake channel.
  auto [sender, wakes] = make_channel<int64_t>();
  control.set_wake(sender);
  ASSERT_TRUE(retry_chat(handle_of(writer), control, events, id));
  EXPECT_EQ(state(id), "pending|");
  EXPECT_EQ(events.events().back().name, "vod");
  std::optional<int64_t> woken;
  // The wait has a limit, so a missing wake fails the test instead of hanging it.
  ASSERT_EQ(wakes.receive_for(woken, 1s), ReceiveStatus::value);
  EXPECT_EQ(woken, id);
  // Without this the hook would stop the second download as well.
  sites.intercept = nullptr;
  run_chat_vod(context, *woken);
  EXPECT_EQ(state(id), "done|");
}

// Holds the comments page of the given number until let go.
struct HeldPage {
  explicit HeldPage(int page) : page(page) {}
  // Counts only requests whose body mentions comments; others pass uncounted. An empty answer lets
  // the site reply as usual, so holding a page delays it without changing it.
  std::optional<testing::FixtureResponse> operator()(const testing::FixtureRequest& request) {
    if (request.body.find("comments") == std::string::npos) return std::nullopt;
    std::unique_lock lock(mutex);
    if (++seen != page) return std::nullopt;
    held = true;
    changed.notify_all();
    // Waiting gives up the mutex, so wait_until_held and release can get in while the page is
    // held.
    changed.wait(lock, [&] { return let_go; });
    return std::nullopt;
  }
  // `held` stays true once set, so a caller arriving after the page was caught doesn't miss it.
  void wait_until_held() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  void release() {
    std::lock_guard lock(mutex);
    let_go = true;
    changed.notify_all();
  }
  const int page;
  std::mutex mutex;
  std::condition_variable changed;
  int seen = 0;
  bool held = false;
  bool let_go = false;
};

// A chat file imported while the VOD's chat downloads: the download, going on
// after the import, neither deletes nor adds rows and doesn't record its own
// outcome, so the VOD's chat is the file's and stays "done".
TEST_F(ChatJobRun, ADownloadGoingOnAfterAnImportLeavesTheImportedChat) {
  const int64_t id = add("twitch", "100");
  // Shared because a HeldPage contains a mutex and can't be copied into the hook.
  auto held = std::make_shared<HeldPage>(2);
  sites.intercept = [held](const testing::FixtureRequest& request) { return (*held)(request); };
  std::thread download([&] { run_chat_vod(context, id); });
  held->wait_until_held();

  AnnotationsFile file;
  file.source.platform = "twitch";
  file.source.id = "100";
  file.source.duration = 100;
  std::vector<ChatMessage> chat(2);
  for (int k = 0; k < 2; ++k) {
    chat[k].time = k;
    chat[k].author = "file";
    chat[k].parts = {ChatPart::text_part("from the file")};
  }
  {
    // The same lock the job takes for its writes. It can be had here because the job doesn't hold
    // it while waiting for the held page.
    std::lock_guard lock(writer.lock);
    ASSERT_TRUE(store_annotations(writer.db, {std::nullopt, file, imported_chat_of(chat)}));
  }
  held->release();
  download.join();
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1 AND author = 'file'", id), 2);
  // Two rows by "file" and two in all: the download removed none of the imported ones and added
  // none of its own.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", id), 2);
  EXPECT_EQ(state(id), "done|");
  EXPECT_EQ(library.scalar("SELECT chat_slices IS NULL FROM vods WHERE id = ?1", id), 1);
  // Woken again, the job leaves it alone.
  run_chat_vod(context, id);
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", id), 2);
}

// Stopping and waiting returns once the download has stored its last batch
// and let the VOD go: nothing of it changes the VOD afterwards.
TEST_F(ChatJobRun, StopAndWaitReturnsOnceTheDownloadIsOver) {
  const int64_t id = add("twitch", "100");
  auto held = std::make_shared<HeldPage>(2);
  sites.intercept = [held](const testing::FixtureRequest& request) { return (*held)(request); };
  std::thread download([&] { run_chat_vod(context, id); });
  held->wait_until_held();
  // Raised here, before the release, because the stopper thread may not get to run until later;
  // otherwise the download could finish its remaining pages first.
  stop_chat_job(control, id);
  // Needs its own thread: stop_and_wait blocks until the slot is free, which can't happen before
  // the page is released below.
  std::thread stopper([&] { control.stop_and_wait(id); });
  held->release();
  stopper.join();
  const auto stored = [&] {
    return library.conn()
        .query_text(
            "SELECT (SELECT count(*) FROM chat WHERE vod_id = ?1) || '|' || coalesce(chat_slices, '') "
            "FROM vods WHERE id = ?1",
            id)
        .value()
        .value_or("");
  };
  // Read before the download thread is joined, so that anything written after stop_and_wait
  // returned shows up as a difference in the next check.
  const std::string after_wait = stored();
  download.join();
  EXPECT_EQ(stored(), after_wait);
  EXPECT_NE(after_wait, "0|");  // the first page was stored
  EXPECT_EQ(state(id), "pending|");
  // Waiting for a VOD that isn't running returns at once.
  control.stop_and_wait(id);
}

// Local VODs need no network and send exactly one `vod` event each, so the events give the order
// in which the job took them.
TEST_F(ChatJobRun, TheJobStartsWithTheLibrarysMissingChatsInOrder) {
  const int64_t second = add("local", "/a.mp4");
  const int64_t first_older = add("local", "/b.mp4");
  const int64_t first_newer = add("local", "/c.mp4");
  const int64_t done = add("local", "/d.mp4");
  ASSERT_TRUE(set_chat_state(library.db(), done, ChatState::done, std::nullopt));
  ASSERT_TRUE(set_chat_state(library.db(), first_older, ChatState::failed, "x"));
  library.exec("UPDATE clips SET position = 2 WHERE whole_of = ?1", second);
  // Two VODs share position 1, and the one added later is expected first. The VOD already done is
  // left out, the failed one is kept.
  library.exec("UPDATE clips SET position = 1 WHERE whole_of IN (?1, ?2)", first_older, first_newer);
  EXPECT_EQ(vods_wanting_chat(library.db()).value(),
            (std::vector<int64_t>{first_newer, first_older, second}));

  auto [sender, wakes] = make_channel<int64_t>();
  std::thread job([this, wakes = std::move(wakes)]() mutable { chat_job(context, std::move(wakes)); });
  // Three events mean the start-up list is worked through, so the VOD added next can reach the job
  // only through the channel.
  ASSERT_TRUE(events.wait_until([](const auto& sent) { return sent.size() >= 3; }, 60s));
  const int64_t later = add("local", "/e.mp4");
  sender.send(later);
  sender.reset();  // the job ends once its channel is empty and closed
  job.join();
  std::vector<int64_t> order;
  for (const auto& event : events.events()) order.push_back(event.payload["id"].get<int64_t>());
  EXPECT_EQ(order, (std::vector<int64_t>{first_newer, first_older, second, later}));
}

}  // namespace
}  // namespace wq
