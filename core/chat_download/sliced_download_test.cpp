// Sliced chat downloads of Twitch and Kick VODs against loopback stand-ins
// of the services (HTTPS, with a certificate authority made for the test),
// into a real library: resuming after a stop ends with exactly the rows of
// an uninterrupted run, one 429 pauses every slice, a failing slice stops its
// siblings and its error is the one reported.

#include "core/chat_download/sliced_download.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>
#include <thread>

#include "core/base/rfc3339.h"
#include "core/chat_download/testing/chat_sites.h"
#include "core/net/json_request.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

using testing::ChatSites;
using testing::FixtureRequest;
using testing::FixtureResponse;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const double kMax = std::numeric_limits<double>::max();

HttpAgentSettings trusting(const testing::FixtureHttpServer& server) {
  HttpAgentSettings settings;
  settings.ca_file = server.ca_file().string();
  return settings;
}

class SlicedDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    JsonRequestTiming quick;
    quick.pause = 300ms;
    quick.retry_waits = {1ms, 1ms, 1ms, 1ms};
    quick.poll = 10ms;
    set_json_request_timing(quick);
    playlist_settings.address_allowed = [](const IpAddress&) { return true; };
  }

  VodRecord vod(int64_t id) {
    auto record = get_vod(library.db(), id);
    EXPECT_TRUE(record && *record);
    return **record;
  }
  int64_t add_vod(const std::string& platform, const std::string& platform_id,
                  std::optional<double> duration) {
    VodInfo info = testing::sample_vod_info(platform_id, duration);
    info.platform = platform;
    return insert_vod(info, library.db()).value();
  }

  ChatOutcome download(int64_t id, std::atomic<bool>& stop) {
    ChatStore store{id, handle_of(writer), {}, [this] { ++saves; }};
    const VodRecord record = vod(id);
    auto report = [this](double fraction) { reported.push_back(fraction); };
    if (record.platform == "kick") return download_kick_chat(record, store, stop, report, network);
    return download_twitch_chat(record, store, stop, report, network);
  }
  ChatOutcome download(int64_t id) {
    std::atomic<bool> stop{false};
    return download(id, stop);
  }

  // The VOD's rows as "time author text kind", in stored order.
  std::vector<std::string> rows(int64_t id) {
    std::vector<std::string> all;
    auto statement = library.conn().prepare(
        "SELECT time, author, text, kind FROM chat WHERE vod_id = ?1 ORDER BY time, id");
    EXPECT_TRUE(statement && statement->bind_all(id));
    while (statement->step().value_or(false))
      all.push_back(std::to_string(statement->column_double(0)) + " " + statement->column_text(1) + " " +
                    statement->column_text(2) + " " + statement->column_text(3));
    return all;
  }
  std::string slices(int64_t id) {
    return library.conn()
        .query_text("SELECT coalesce(chat_slices, 'none') FROM vods WHERE id = ?1", id)
        .value()
        .value_or("");
  }

  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer server{{.https = true}};
  ChatSites sites{server};
  testing::RowLibrary library;
  LockedLibrary writer{library.open_again()};
  HttpAgent json_agent{trusting(server)};
  HttpAgentSettings playlist_settings = trusting(server);
  std::unique_ptr<HttpAgent> playlist_agent;
  ChatNetwork network{&json_agent, nullptr};
  std::vector<double> reported;
  std::atomic<int> saves{0};

  void TearDown() override {
    server.stop();  // no answer runs a test's intercept any more
    set_pause_gate(Clock::now());
  }
  void with_playlist_agent() {
    playlist_agent = std::make_unique<HttpAgent>(playlist_settings);
    network.playlists = playlist_agent.get();
  }
};

// A comment every 7 s over the video, with an event now and then.
std::vector<nlohmann::json> twitch_chat(double length) {
  std::vector<nlohmann::json> edges;
  int n = 0;
  for (double t = 0.5; t < length; t += 7, ++n) {
    std::string text = "message " + std::to_string(n);
    if (n % 50 == 3) text = "cheer100 nice";
    edges.push_back(
        testing::twitch_edge("c" + std::to_string(n), t, "viewer" + std::to_string(n % 13), text));
  }
  return edges;
}

TEST_F(SlicedDownload, SliceCountsAndStartTimes) {
  struct Case {
    std::optional<double> length;
    std::uint64_t count;
  };
  for (const Case c :
       {Case{std::nullopt, 1}, Case{0.0, 1}, Case{-5.0, 1}, Case{1199.0, 1}, Case{1200.0, 2}, Case{1799.0, 2},
        Case{2399.0, 3}, Case{2400.0, 4}, Case{7200.0, 4}, Case{1e308, 4}, Case{std::nan(""), 1}})
    EXPECT_EQ(slice_count(c.length), c.count) << c.length.value_or(-1);
  EXPECT_EQ(uuid7_start_time("018bd2c4-1c00-7abc-8def-0123456789ab"), 0x018bd2c41c00 / 1000.0);
  EXPECT_EQ(uuid7_start_time("018bd2c4-1c00-4abc-8def-0123456789ab"), std::nullopt);
  EXPECT_EQ(uuid7_start_time("018bd2c4-1c00-7abc-8def-0123456789"), std::nullopt);
  EXPECT_EQ(uuid7_start_time("g18bd2c4-1c00-7abc-8def-0123456789ab"), std::nullopt);
  EXPECT_EQ(playlist_start_time("#EXTM3U\r\n#EXT-X-PROGRAM-DATE-TIME:2023-11-14T22:13:20.000Z\r\n"),
            1700000000.0);
  EXPECT_EQ(playlist_start_time("#EXTM3U\n#EXT-X-PROGRAM-DATE-TIME:soon\n#EXT-X-PROGRAM-DATE-TIME:"
                                "2023-11-14T22:13:20Z\n"),
            std::nullopt);
  EXPECT_EQ(playlist_start_time("#EXTM3U\n"), std::nullopt);
}

TEST_F(SlicedDownload, TwitchVodStoppedAndResumedMatchesAnUninterruptedRun) {
  sites.page_size = 10;
  sites.add_twitch_video("1234", twitch_chat(1500));
  const int64_t whole = add_vod("twitch", "v1234", 1500);
  const int64_t resumed = add_vod("twitch", "vv1234", 1500);

  ASSERT_EQ(download(whole), ChatHandled::handled);
  const auto expected = rows(whole);
  ASSERT_EQ(expected.size(), 215u);
  EXPECT_EQ(slices(whole), R"({"geometry":[0.0,1500.0,null],"slices":[1.7976931348623157e+308,)"
                           R"(1.7976931348623157e+308]})");
  EXPECT_EQ(reported.back(), 1);

  // Stopped once a few pages came: what arrived is stored with the slices' positions.
  std::atomic<bool> stop{false};
  const int before = sites.twitch_pages();
  sites.intercept = [&](const FixtureRequest&) -> std::optional<FixtureResponse> {
    if (sites.twitch_pages() >= before + 6) stop = true;
    return std::nullopt;
  };
  const auto stopped = download(resumed, stop);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is_canceled());
  const auto partial = rows(resumed);
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), expected.size());
  EXPECT_NE(slices(resumed), "none");

  sites.intercept = nullptr;
  ASSERT_EQ(download(resumed), ChatHandled::handled);
  EXPECT_EQ(rows(resumed), expected);
}

TEST_F(SlicedDownload, TwitchResumeDeletesWhatASliceStoredPastItsPosition) {
  sites.add_twitch_video("77", twitch_chat(1500));
  const int64_t id = add_vod("twitch", "77", 1500);
  const int64_t reference = add_vod("twitch", "v77", 1500);
  ASSERT_EQ(download(reference), ChatHandled::handled);
  // Two slices, [0, 750) and [750, 1500): slice 0 reached 700 and stored a
  // stray row at 720 past it; slice 1 is complete.
  library.exec(
      R"(UPDATE vods SET chat_slices = '{"geometry":[0,1500,null],"slices":[700.0,1.7976931348623157e308]}')"
      " WHERE id = ?1",
      id);
  library.exec(
      "INSERT INTO chat (vod_id, time, author, color, text, parts, kind, amount) SELECT ?1, time, author, "
      "color, "
      "text, parts, kind, amount FROM chat WHERE vod_id = ?2 AND (time < 700 OR time >= 750)",
      id, reference);
  library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 720, 'stray', 'x', '[]')",
               id);
  std::set<int64_t> asked;
  sites.intercept = [&](const FixtureRequest& request) -> std::optional<FixtureResponse> {
    const auto body = nlohmann::json::parse(request.body);
    if (body["query"].get<std::string>().find("comments") != std::string::npos)
      asked.insert(body["variables"]["offset"].get<int64_t>());
    return std::nullopt;
  };
  ASSERT_EQ(download(id), ChatHandled::handled);
  EXPECT_EQ(rows(id), rows(reference));
  EXPECT_EQ(*asked.begin(), 700);  // slice 1 asked nothing
  EXPECT_LT(*asked.rbegin(), 750);

  // A stored list of another length restarts the VOD's chat from nothing.
  library.exec(
      R"(UPDATE vods SET chat_slices = '{"geometry":[0,1500,null],"slices":[0,1,2]}', chat = NULL WHERE id = ?1)",
      id);
  library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 5000, 'stray', 'x', '[]')",
               id);
  ASSERT_EQ(download(id), ChatHandled::handled);
  EXPECT_EQ(rows(id), rows(reference));
}

// Positions reached under one length are no resume point under another:
// the slices' bounds moved, and a stretch between the old and the new bounds
// would never be fetched. So is a list stored without its geometry.
TEST_F(SlicedDownload, AResumeAfterTheLengthChangedStartsAfresh) {
  sites.page_size = 10;
  sites.add_twitch_video("61", twitch_chat(1700));
  const int64_t reference = add_vod("twitch", "v61", 1300);
  ASSERT_EQ(download(reference), ChatHandled::handled);
  const auto expected = rows(reference);

  const int64_t id = add_vod("twitch", "61", 1700);
  std::atomic<bool> stop{false};
  const int before = sites.twitch_pages();
  sites.intercept = [&](const FixtureRequest&) -> std::optional<FixtureResponse> {
    if (sites.twitch_pages() >= before + 6) stop = true;
    return std::nullopt;
  };
  ASSERT_FALSE(download(id, stop));
  EXPECT_TRUE(slices(id).starts_with(R"({"geometry":[0.0,1700.0,null],)")) << slices(id);
  sites.intercept = nullptr;
  library.exec("UPDATE vods SET duration = 1300 WHERE id = ?1", id);
  ASSERT_EQ(download(id), ChatHandled::handled);
  EXPECT_EQ(rows(id), expected);

  // A bare list, as stored before geometries were, is no resume point
  // either, even one that says both slices are complete.
  library.exec("DELETE FROM chat WHERE vod_id = ?1 AND time >= 650", id);
  library.exec(
      "UPDATE vods SET chat_slices = '[1.7976931348623157e308,1.7976931348623157e308]' WHERE id = ?1", id);
  ASSERT_EQ(download(id), ChatHandled::handled);
  EXPECT_EQ(rows(id), expected);
}

TEST_F(SlicedDownload, TwitchClipsAndFailures) {
  sites.add_twitch_video("500", twitch_chat(600));
  sites.add_twitch_clip("FunnyClip",
                        {{"video", {{"id", "500"}}}, {"videoOffsetSeconds", 100}, {"durationSeconds", 30}});
  sites.add_twitch_clip("Orphan", {{"video", nullptr}, {"durationSeconds", 30}});
  const int64_t clip = add_vod("twitch", "FunnyClip", 30);
  ASSERT_EQ(download(clip), ChatHandled::handled);
  const auto clip_rows = rows(clip);
  ASSERT_EQ(clip_rows.size(), 4u);  // 105.5, 112.5, 119.5, 126.5
  EXPECT_TRUE(clip_rows.front().starts_with("5.500000 ")) << clip_rows.front();

  EXPECT_EQ(download(add_vod("twitch", "Orphan", 30)), ChatHandled::not_handled);
  const auto unknown = download(add_vod("twitch", "Nobody-knows", 30));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "Twitch doesn't know this clip.");
  const auto gone = download(add_vod("twitch", "999", 30));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "Twitch says this VOD doesn't exist. It may have been deleted.");
}

// A comment's offset is the service's word alone: one past the video's end
// (or before its start) would be a line no moment of the VOD plays.
TEST_F(SlicedDownload, TwitchCommentsOutsideTheVodAreDropped) {
  std::vector<nlohmann::json> edges;
  for (const double offset : {-3.0, -0.5, 0.0, 0.5, 300.0, 599.5, 600.0, 600.5, 601.0, 86'400.0, 1e15, 1e300})
    edges.push_back(testing::twitch_edge("at " + std::to_string(offset), offset, "ann", "hello"));
  sites.add_twitch_video("600", edges);
  const int64_t id = add_vod("twitch", "600", 600);
  ASSERT_EQ(download(id), ChatHandled::handled);
  EXPECT_EQ(rows(id),
            (std::vector<std::string>{"0.000000 ann hello message", "0.500000 ann hello message",
                                      "300.000000 ann hello message", "599.500000 ann hello message",
                                      "600.000000 ann hello message"}));

  // Four slices of a 2,400 s VOD: only the last runs to the end of the video.
  edges.clear();
  for (const double offset : {10.0, 650.0, 1250.0, 2399.0, 2400.0, 2401.0, 1e15})
    edges.push_back(testing::twitch_edge("at " + std::to_string(offset), offset, "bo", "hi"));
  sites.add_twitch_video("2400", edges);
  const int64_t sliced = add_vod("twitch", "2400", 2400);
  ASSERT_EQ(download(sliced), ChatHandled::handled);
  EXPECT_EQ(rows(sliced), (std::vector<std::string>{"10.000000 bo hi message", "650.000000 bo hi message",
                                                    "1250.000000 bo hi message", "2399.000000 bo hi message",
                                                    "2400.000000 bo hi message"}));

  // Without a known length nothing is past the end.
  const int64_t unknown = add_vod("twitch", "v600", std::nullopt);
  ASSERT_EQ(download(unknown), ChatHandled::handled);
  const auto kept = rows(unknown);
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_EQ(kept[8], "1000000000000000.000000 ann hello message");
}

TEST_F(SlicedDownload, AFailingSliceStopsItsSiblings) {
  sites.page_size = 5;
  sites.add_twitch_video("42", twitch_chat(3600));
  const int64_t id = add_vod("twitch", "42", 3600);
  // Slice 2 of 4 ([1800, 2700)) is refused for good. The others' first pages
  // wait for that refusal; whatever they ask after it waits for the end, so
  // only the stop can end them.
  std::mutex mutex;
  std::condition_variable changed;
  bool failed = false;
  bool ended = false;
  int after_failure = 0;
  sites.intercept = [&](const FixtureRequest& request) -> std::optional<FixtureResponse> {
    const auto body = nlohmann::json::parse(request.body);
    if (body["query"].get<std::string>().find("comments") == std::string::npos) return std::nullopt;
    const int64_t offset = body["variables"]["offset"];
    std::unique_lock lock(mutex);
    if (offset >= 1800 && offset < 2700) {
      failed = true;
      changed.notify_all();
      return FixtureResponse::text("", 403);
    }
    if (failed) {
      ++after_failure;
      changed.wait_for(lock, 60s, [&] { return ended; });
    } else {
      changed.wait_for(lock, 60s, [&] { return failed; });
    }
    return std::nullopt;
  };
  const auto outcome = download(id);
  {
    std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
  }
  server.stop();  // its held answers end before what they wait on goes
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), server.authority() + " answered 403 when asked for the chat.");
  EXPECT_LE(after_failure, 3);
}

TEST_F(SlicedDownload, OneTooManyRequestsPausesEverySlice) {
  sites.page_size = 20;
  sites.add_twitch_video("9", twitch_chat(3000));
  const int64_t id = add_vod("twitch", "9", 3000);
  // The four slices' first pages are held until all have come; then one is
  // answered 429, and the others once its client has closed the gate.
  std::mutex mutex;
  std::condition_variable all_came;
  int first_pages = 0;
  bool refused = false;
  Clock::time_point refused_at;
  std::optional<Clock::time_point> gate;
  std::vector<Clock::time_point> later;
  sites.intercept = [&](const FixtureRequest& request) -> std::optional<FixtureResponse> {
    if (request.body.find("comments") == std::string::npos) return std::nullopt;
    std::unique_lock lock(mutex);
    if (first_pages < 4) {
      const bool first = ++first_pages == 1;
      all_came.notify_all();
      all_came.wait(lock, [&] { return first_pages == 4 && (first || refused); });
      if (first) {
        refused = true;
        refused_at = Clock::now();
        all_came.notify_all();
        return FixtureResponse::text("", 429);
      }
      lock.unlock();
      const auto limit = Clock::now() + 60s;
      while (!(pause_gate() && *pause_gate() > refused_at) && Clock::now() < limit)
        std::this_thread::sleep_for(1ms);
      lock.lock();
      gate = pause_gate();
      return std::nullopt;
    }
    later.push_back(Clock::now());
    return std::nullopt;
  };
  ASSERT_EQ(download(id), ChatHandled::handled);
  server.stop();
  ASSERT_FALSE(later.empty());
  ASSERT_TRUE(gate);
  for (const auto& arrived : later) EXPECT_GE(arrived, *gate);
  EXPECT_EQ(rows(id).size(), 429u);
}

TEST_F(SlicedDownload, GiftsCoveredByAnAnnouncementAreDemoted) {
  auto gift = [](double time, const std::string& author, const std::string& text,
                 std::optional<double> amount) {
    ChatMessage message;
    message.time = time;
    message.author = author;
    message.parts = {ChatPart::text_part(text)};
    message.kind = ChatKind::gift;
    message.amount = amount;
    return message;
  };
  const int64_t id = library.add_vod("1");
  ChatStore store{id, handle_of(writer), {}, {}};
  ASSERT_TRUE(save_chat_slice(
      store,
      {gift(5, "Bo", "Bo gifted a Tier 1 sub to X!", 1),  // before any announcement
       gift(10, "Alice", "Alice is gifting 3 Tier 1 Subs", 3),
       gift(11, "alice", "alice gifted a Tier 1 sub to A!", 1), gift(12, "ALICE", "gifted to B", 1),
       gift(13, "alice", "gifted to C", 1), gift(14, "alice", "gifted to D", 1),  // the fourth stays
       gift(20, "Bo", "Bo is gifting 1 Tier 1 Subs", std::nullopt),
       gift(321, "Bo", "gifted to E", 1)},  // 301 s after: stays
      {}));
  ASSERT_TRUE(demote_announced_gifts(store));
  std::vector<std::string> kinds;
  for (const auto& row : rows(id)) kinds.push_back(row.substr(row.rfind(' ') + 1));
  EXPECT_EQ(kinds, (std::vector<std::string>{"gift", "gift", "message", "message", "message", "gift", "gift",
                                             "gift"}));
}

TEST_F(SlicedDownload, SlicesSaveAtFiveHundredAndWorkerExceptionsAreCrashes) {
  const int64_t id = library.add_vod("1");
  ChatStore store{id, handle_of(writer), {}, [this] { ++saves; }};
  std::atomic<bool> stop{false};
  std::vector<double> positions = {0, 0};
  const auto result = run_slices(store, stop, {}, positions,
                                 [&](std::uint64_t index, double, std::atomic<bool>& cancel,
                                     Sender<SliceBatch> batches) -> Result<void> {
                                   if (index == 1) {
                                     // Waits for its sibling's crash to stop it.
                                     while (!cancel) std::this_thread::sleep_for(1ms);
                                     return fail(Error::canceled());
                                   }
                                   SliceBatch batch{{}, 0, 7, 0.5};
                                   ChatMessage message;
                                   message.author = "a";
                                   message.parts = {ChatPart::text_part("x")};
                                   batch.messages.resize(500, message);
                                   batches.send(std::move(batch));
                                   // The 500th message is saved at once, not a second later.
                                   const auto limit = Clock::now() + 60s;
                                   while (saves == 0 && Clock::now() < limit)
                                     std::this_thread::sleep_for(1ms);
                                   throw std::runtime_error("boom");
                                 });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "a chat fetch crashed");
  EXPECT_GE(saves.load(), 1);
  EXPECT_EQ(positions, (std::vector<double>{7, 0}));
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", id), 500);
}

// Kick: a message every 9 s from the VOD's start (2023-11-14T22:13:20Z).
std::vector<nlohmann::json> kick_chat(double length, double start = 1'700'000'000) {
  std::vector<nlohmann::json> entries;
  int n = 0;
  for (double t = 4; t < length; t += 9, ++n)
    entries.push_back(testing::kick_message("k" + std::to_string(n), format_rfc3339_utc(start + t),
                                            "fan" + std::to_string(n % 11),
                                            "hello [emote:37226:KEKW] " + std::to_string(n)));
  return entries;
}

TEST_F(SlicedDownload, KickVodStoppedAndResumedMatchesAnUninterruptedRun) {
  with_playlist_agent();
  sites.page_size = 7;
  const std::string id_a = "0c7a6a2e-9b45-4f7e-8f1a-1e2d3c4b5a69";
  const std::string id_b = "0c7a6a2e-9b45-4f7e-8f1a-1e2d3c4b5a70";
  sites.add_kick_vod(id_a, 11, "2023-11-14T22:13:20.000Z", kick_chat(3000));
  const int64_t whole = add_vod("kick", id_a, 3000);
  ASSERT_EQ(download(whole), ChatHandled::handled);
  const auto expected = rows(whole);
  ASSERT_EQ(expected.size(), 333u);
  EXPECT_EQ(expected.front(), "4.000000 fan0 hello KEKW 0 message");

  sites.add_kick_vod(id_b, 12, "2023-11-14T22:13:20.000Z", kick_chat(3000));
  const int64_t resumed = add_vod("kick", id_b, 3000);
  std::atomic<bool> stop{false};
  const int before = sites.kick_pages();
  sites.intercept = [&](const FixtureRequest&) -> std::optional<FixtureResponse> {
    if (sites.kick_pages() >= before + 12) stop = true;
    return std::nullopt;
  };
  const auto stopped = download(resumed, stop);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is_canceled());
  EXPECT_LT(rows(resumed).size(), expected.size());
  sites.intercept = nullptr;
  ASSERT_EQ(download(resumed), ChatHandled::handled);
  EXPECT_EQ(rows(resumed), expected);
}

// Pages that hold again a few comments of the page before (Twitch's the
// comments just before the offset asked for, Kick's those at and after the
// cursor): each comment is stored once, by an uninterrupted run and by one
// stopped after a few pages and resumed, whose pages begin where the stored
// ones ended.
TEST_F(SlicedDownload, ACommentThatALaterPageRepeatsIsStoredOnceAcrossAStopAndResume) {
  with_playlist_agent();
  sites.page_size = 7;
  sites.repeats = 3;
  const std::string kick_a = "0c7a6a2e-9b45-4f7e-8f1a-1e2d3c4b5a71";
  const std::string kick_b = "0c7a6a2e-9b45-4f7e-8f1a-1e2d3c4b5a72";
  sites.add_twitch_video("4321", twitch_chat(1500));
  sites.add_kick_vod(kick_a, 21, "2023-11-14T22:13:20.000Z", kick_chat(3000));
  sites.add_kick_vod(kick_b, 22, "2023-11-14T22:13:20.000Z", kick_chat(3000));
  struct Case {
    const char* platform;
    std::string whole_id, resumed_id;
    double duration;
    size_t messages;
  };
  const Case cases[] = {{"twitch", "v4321", "vv4321", 1500, 215}, {"kick", kick_a, kick_b, 3000, 333}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform);
    const int64_t whole = add_vod(c.platform, c.whole_id, c.duration);
    ASSERT_EQ(download(whole), ChatHandled::handled);
    const auto expected = rows(whole);
    EXPECT_EQ(expected.size(), c.messages);
    EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()).size(), expected.size());

    const int64_t resumed = add_vod(c.platform, c.resumed_id, c.duration);
    std::atomic<bool> stop{false};
    const int before = sites.twitch_pages() + sites.kick_pages();
    sites.intercept = [&](const FixtureRequest&) -> std::optional<FixtureResponse> {
      if (sites.twitch_pages() + sites.kick_pages() >= before + 12) stop = true;
      return std::nullopt;
    };
    const auto stopped = download(resumed, stop);
    sites.intercept = nullptr;
    ASSERT_FALSE(stopped);
    EXPECT_LT(rows(resumed).size(), expected.size());
    ASSERT_EQ(download(resumed), ChatHandled::handled);
    EXPECT_EQ(rows(resumed), expected);
  }
}

// A Kick VOD's start read another way on the next run (the playlist failed,
// the id's time taken instead) moves every slice and every message's time:
// what the stopped run stored is no resume point.
TEST_F(SlicedDownload, AKickResumeWithAnotherStartStartsAfresh) {
  with_playlist_agent();
  sites.page_size = 7;
  // Version 7 ids whose time is 10 s after the playlists' date.
  const std::string reference_id = "018bcfe5-8f10-7abc-8def-0123456789a1";
  const std::string id = "018bcfe5-8f10-7abc-8def-0123456789a2";
  sites.add_kick_vod(reference_id, 31, "2023-11-14T22:13:20.000Z", kick_chat(3000));
  sites.add_kick_vod(id, 32, "2023-11-14T22:13:20.000Z", kick_chat(3000));
  ::testing::internal::CaptureStderr();
  const auto playlists_fail = [&](const FixtureRequest& request) -> std::optional<FixtureResponse> {
    if (request.path.starts_with("/hls")) return FixtureResponse::text("", 500);
    return std::nullopt;
  };
  sites.intercept = playlists_fail;
  const int64_t reference = add_vod("kick", reference_id, 3000);
  ASSERT_EQ(download(reference), ChatHandled::handled);
  const auto expected = rows(reference);
  ASSERT_FALSE(expected.empty());
  // Times count from the id's start: the message 13 s after the playlists'
  // date is 3 s into the VOD.
  EXPECT_TRUE(expected.front().starts_with("3.000000 ")) << expected.front();

  // Stopped while the playlist gave the start, resumed when it fails.
  const int64_t resumed = add_vod("kick", id, 3000);
  std::atomic<bool> stop{false};
  const int before = sites.kick_pages();
  sites.intercept = [&](const FixtureRequest&) -> std::optional<FixtureResponse> {
    if (sites.kick_pages() >= before + 12) stop = true;
    return std::nullopt;
  };
  ASSERT_FALSE(download(resumed, stop));
  EXPECT_TRUE(slices(resumed).starts_with(R"({"geometry":[1.7e+09,3000.0,1700003000.0],)"))
      << slices(resumed);
  sites.intercept = playlists_fail;
  ASSERT_EQ(download(resumed), ChatHandled::handled);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rows(resumed), expected);
}

TEST_F(SlicedDownload, KickFactsAndTheirFailures) {
  with_playlist_agent();
  // Fresh positions: each slice's end, in microseconds.
  const std::string with_date = "1b7a6a2e-9b45-4f7e-8f1a-1e2d3c4b5a69";
  sites.add_kick_vod(with_date, 21, "2023-11-14T22:13:20Z", {});
  const int64_t dated = add_vod("kick", with_date, 3600);
  std::set<std::string> cursors;
  sites.intercept = [&](const FixtureRequest& request) -> std::optional<FixtureResponse> {
    if (request.path.ends_with("/history"))
      cursors.insert(request.target.substr(request.target.find("cursor=") + 7));
    return std::nullopt;
  };
  ASSERT_EQ(download(dated), ChatHandled::handled);
  EXPECT_EQ(cursors, (std::set<std::string>{"1700000900000000", "1700001800000000", "1700002700000000",
                                            "1700003600000000"}));
  sites.intercept = nullptr;

  // No date line in the playlist: a version 7 UUID says when; a version 4 can't.
  const std::string v7 = "018bd2c4-1c00-7abc-8def-0123456789ab";
  sites.add_kick_vod(v7, 22, std::nullopt, kick_chat(100, 0x018bd2c41c00 / 1000.0));
  const int64_t from_id = add_vod("kick", v7, 100);
  ASSERT_EQ(download(from_id), ChatHandled::handled);
  EXPECT_EQ(rows(from_id).size(), 11u);
  const std::string v4 = "018bd2c4-1c00-4abc-8def-0123456789ab";
  sites.add_kick_vod(v4, 23, std::nullopt, {});
  const auto undated = download(add_vod("kick", v4, 100));
  ASSERT_FALSE(undated);
  EXPECT_EQ(undated.error().text(), "Kick didn't say when this VOD started.");

  const std::string endless = "2b7a6a2e-9b45-4f7e-8f1a-1e2d3c4b5a69";
  sites.add_kick_vod(endless, 24, "2023-11-14T22:13:20Z", {});
  const auto no_length = download(add_vod("kick", endless, std::nullopt));
  ASSERT_FALSE(no_length);
  EXPECT_EQ(no_length.error().text(), "Kick didn't say how long this VOD is.");

  sites.intercept = [&](const FixtureRequest& request) -> std::optional<FixtureResponse> {
    if (request.path.ends_with("/playback"))
      return FixtureResponse::text(R"({"video_session":{"creator_id":"x"}})");
    return std::nullopt;
  };
  const auto no_channel = download(dated);
  ASSERT_FALSE(no_channel);
  EXPECT_EQ(no_channel.error().text(), "Kick didn't say which channel this VOD is from.");
  sites.intercept = [&](const FixtureRequest& request) -> std::optional<FixtureResponse> {
    if (request.path.ends_with("/playback")) return FixtureResponse::text("{}", 503);
    return std::nullopt;
  };
  const auto busy = download(dated);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "Kick isn't responding right now (503). Try again later.");
}

TEST_F(SlicedDownload, KickPlaylistsGoToPublicAddressesOnly) {
  // The program's playlist agent refuses this computer: the start then comes
  // from the id, after a line on standard error.
  const std::string v7 = "018bd2c4-1c00-7abc-8def-0123456789ab";
  sites.add_kick_vod(v7, 31, "1999-01-01T00:00:00Z", kick_chat(100, 0x018bd2c41c00 / 1000.0));
  network.playlists = &public_web_agent();
  const int64_t id = add_vod("kick", v7, 100);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(download(id), ChatHandled::handled);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Kick VOD " + v7 + "'s start time: "),
            std::string::npos);
  EXPECT_EQ(rows(id).size(), 11u);
  for (const auto& request : server.requests())
    EXPECT_FALSE(request.path.starts_with("/hls/")) << request.path;
}

}  // namespace
}  // namespace wq
