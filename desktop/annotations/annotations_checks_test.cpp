// The checks that ask the file host about VODs, over a real library and a
// loopback file host that records every request: `check_annotations`, the
// check after an add or a refresh (one per VOD at a time), the library check
// with its filter cache, and the streamer commands.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/annotations_import/annotations_download.h"
#include "core/annotations_import/annotations_filter.h"
#include "core/annotations_import/file_host.h"
#include "core/annotations_import/testing/filter_builder.h"
#include "core/settings/settings.h"
#include "core/store/paths.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"
#include "desktop/annotations/annotations_commands.h"
#include "desktop/annotations/annotations_work.h"
#include "desktop/annotations/library_check.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"

namespace wq {
namespace {

using testing::FixtureResponse;

// A file of the VOD "v1" that the host may serve whole or in part.
const std::string kShortFile = R"({"format":"wrenquill-annotations","version":1,
  "source":{"platform":"twitch","id":"v1","duration":60},"transcript":{"segments":[]},
  "chapters":[],"highlights":[],"cast":[],"activity":[]})";

// The ask is a HEAD, so the body stays empty and the ETag is what counts: it becomes the VOD's
// stored annotations_version.
FixtureResponse present(const std::string& etag) {
  FixtureResponse answer = FixtureResponse::text("");
  answer.headers = {{"ETag", etag}};
  return answer;
}

// A file host route that holds its answer until `release`.
class HeldAnswer {
 public:
  // The handler keeps a pointer to this object, so the HeldAnswer must outlive the requests to its
  // route. Once released it stays released, and later requests are answered at once.
  testing::FixtureHandler handler(FixtureResponse answer) {
    return [this, answer](const testing::FixtureRequest&) {
      std::unique_lock lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
      return answer;
    };
  }
  // Returns when a request has reached the host and is stuck there. The flag stays set, so a
  // request that came before this call isn't missed.
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// Joins a real library, a loopback file host and the registered commands, so that a test can call
// a command by name and then look at the row, the requests and the events. No settings file is
// written at the start; asking is allowed until a test calls set_asking(false).
class AnnotationsChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The core gets its own openings of the library, while the tests read and change rows through
    // library.db().
    core = std::make_shared<CoreState>(library.paths(), library.open_again(), library.open_again(),
                                       library.open_again());
    state.manage(core);
    state.manage(work);
    register_annotations_commands(registry);
  }

  // Gives an error as "! " and its text and a success as its JSON, so one string comparison covers
  // both, and a leading "!" tells them apart.
  std::string call(std::string name, nlohmann::json payload = nlohmann::json::object()) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
    Answer got = testing::dispatched_answer(dispatcher, std::move(name), std::move(payload));
    return got.kind == Answer::Kind::error ? "! " + got.bytes : got.value.dump();
  }
  void set_asking(bool asks) {
    // Starts from the defaults on each call, so nothing but ask_for_annotations differs between
    // two calls.
    Settings settings = default_settings();
    settings.ask_for_annotations = asks;
    ASSERT_TRUE(save_settings(settings_path(library.paths().app_data_dir), settings));
  }
  // The requests the host saw, "METHOD path" each, "; " after each.
  std::string requests() {
    std::string seen;
    for (const auto& request : host.requests()) seen += request.method + " " + request.path + "; ";
    return seen;
  }
  // The payloads in the order they were sent, ";" after each: a VOD with id 1 that was offered
  // twice gives "1;1;".
  std::string found_events() {
    std::string found;
    for (const auto& event : events.events())
      if (event.name == "annotations-found") found += event.payload.dump() + ";";
    return found;
  }
  // The name is put into the SQL text because a column can't be a bound parameter, so pass only
  // literals. A NULL column reads as "NULL", and a missing row or a failed query as "?".
  std::string column(int64_t vod, const std::string& name) {
    auto value =
        library.db().conn.query_text("SELECT coalesce(" + name + ", 'NULL') FROM vods WHERE id = ?1", vod);
    return value && *value ? **value : "?";
  }

  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer host;
  // Declared after host because it needs the host's address when it is built. It has to be set
  // before a check asks for the file host's base address.
  testing::ScopedEnv base{kAnnotationsUrlVariable, host.url("")};
  testing::RowLibrary library;
  std::shared_ptr<CoreState> core;
  std::shared_ptr<AnnotationsWork> work = std::make_shared<AnnotationsWork>();
  ManagedState state;
  CommandRegistry registry;
  testing::RecordingEvents events;
};

// Walks one VOD through the stored states in order: unknown, available, none, then a failed ask.
// Each step builds on the row that the step before left.
TEST_F(AnnotationsChecksTest, CheckAnnotationsAsksOnlyForSitesWithAnnotationsAndWhenAllowed) {
  const int64_t twitch = library.add_vod("v1");
  const int64_t local = library.add_vod("file");
  library.exec("UPDATE vods SET platform = 'local' WHERE id = ?1", local);
  host.route("/annotations/twitch/v1.json", present("W/\"abc\""));

  // The site alone rules this VOD out, so can_have is false although asking is still allowed.
  EXPECT_EQ(call("check_annotations", {{"vodId", local}}),
            R"({"asked":false,"can_have":false,"offer":{"available":"unknown","up_to_date":false,)"
            R"("local_transcript":false,"newer":false}})");
  set_asking(false);
  // With the setting off can_have stays true: it speaks of the site, and asked speaks of what this
  // call did.
  EXPECT_EQ(call("check_annotations", {{"vodId", twitch}}),
            R"({"asked":false,"can_have":true,"offer":{"available":"unknown","up_to_date":false,)"
            R"("local_transcript":false,"newer":false}})");
  // Covers both calls above: neither reached the host.
  EXPECT_EQ(requests(), "");

  set_asking(true);
  EXPECT_EQ(call("check_annotations", {{"vodId", twitch}}),
            R"({"asked":true,"can_have":true,"offer":{"available":"available","up_to_date":false,)"
            R"("local_transcript":false,"newer":false}})");
  EXPECT_EQ(requests(), "HEAD /annotations/twitch/v1.json; ");
  // The ETag is stored as it came, with its weak mark and its quotes.
  EXPECT_EQ(column(twitch, "annotations_version"), "W/\"abc\"");
  EXPECT_EQ(events.events().back().name, "vod");
  // The command hands the offer back in its answer, so it doesn't send the event of the background
  // check as well.
  EXPECT_EQ(found_events(), "");

  // The host lost the file that was imported: neither up to date nor newer.
  library.exec("UPDATE vods SET annotations_imported = 'W/\"abc\"' WHERE id = ?1", twitch);
  // A 410 is an answer, not a failure: it is stored as "none".
  host.route("/annotations/twitch/v1.json", FixtureResponse::text("", 410));
  EXPECT_EQ(call("check_annotations", {{"vodId", twitch}}),
            R"({"asked":true,"can_have":true,"offer":{"available":"none","up_to_date":false,)"
            R"("local_transcript":false,"newer":false}})");
  // The host's version is cleared with its file, but the imported version stays, since what was
  // imported is still in the library.
  EXPECT_EQ(column(twitch, "annotations_version"), "NULL");
  EXPECT_EQ(column(twitch, "annotations_imported"), "W/\"abc\"");

  // A failed ask stores nothing.
  host.route("/annotations/twitch/v1.json", FixtureResponse::text("", 500));
  EXPECT_TRUE(call("check_annotations", {{"vodId", twitch}}).starts_with("! Couldn't check for a Wrenquilling ("));
  // Still the "none" that the 410 left; the 500 didn't change it.
  EXPECT_EQ(column(twitch, "annotations"), "none");
  // The row is looked up before the host is asked, so an unknown id ends with its own message.
  EXPECT_EQ(call("check_annotations", {{"vodId", 999}}), "! That VOD is gone.");
}

// Stops a check in the middle of its request and tries the library's mutex from outside. A lock
// held across the request would block every other user of the library for as long as the host
// takes.
TEST_F(AnnotationsChecksTest, NoLibraryLockIsHeldWhileTheHostIsAsked) {
  const int64_t vod = library.add_vod("v1");
  HeldAnswer held;
  host.route("/annotations/twitch/v1.json", held.handler(present("\"a\"")));
  // The command needs a thread of its own because it doesn't return until the held answer is
  // released.
  std::thread check([&] { EXPECT_FALSE(call("check_annotations", {{"vodId", vod}}).starts_with("!")); });
  // Trying the mutex before this point could find it free only because the check hadn't begun.
  held.wait_entered();
  const bool free = core->library.mutex.try_lock();
  // Given back before the release: the check takes the library again to store its answer, and
  // would otherwise wait for ever, and join with it.
  if (free) core->library.mutex.unlock();
  held.release();
  check.join();
  EXPECT_TRUE(free);
}

// What a user reads when the file host fails a check or a fetch: one
// sentence naming the host, never the method and the address asked for.
TEST_F(AnnotationsChecksTest, AFailingHostIsOneSentenceNamingIt) {
  const int64_t vod = library.add_vod("v1");
  // Taken while the host runs, because the last cases still name it after it was stopped.
  const std::string at = host.authority();
  FixtureResponse cut_short = FixtureResponse::text(kShortFile);
  // Promises 100 bytes more than it sends, so the connection ends before the declared length is
  // reached.
  cut_short.declared_length = kShortFile.size() + 100;
  // Larger than a file may be, without saying so before it comes.
  FixtureResponse unsaid_size = FixtureResponse::text(std::string(kMostDownloadedAnnotationsBytes + 1, ' '));
  // The body is one byte over the limit, and with no length announced that can only be noticed
  // while reading it.
  unsaid_size.omit_length = true;
  struct Case {
    FixtureResponse answer;
    const char* command;
    std::string said;
  };
  // The first two are failures of the connection or the host and advise trying again. The third
  // would fail the same way each time, so its sentence leaves that advice out.
  const Case cases[] = {
      {FixtureResponse::text("", 500), "check_annotations",
       "! Couldn't check for a Wrenquilling (" + at +
           " answered 500 Internal Server Error). Check the connection and try again."},
      {cut_short, "fetch_annotations",
       "! Couldn't get the annotations for this VOD (" + at +
           ": the answer ended before all of it came). Check the connection and try again."},
      {unsaid_size, "fetch_annotations",
       "! Couldn't get the annotations for this VOD: the file is larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    // Each case replaces the answer of the same route, so the VOD and the path stay the same
    // throughout.
    host.route("/annotations/twitch/v1.json", c.answer);
    EXPECT_EQ(call(c.command, {{"vodId", vod}}), c.said) << c.command;
  }
  // Nobody listens where the host was.
  host.stop();
  for (const auto& [command, couldnt] : {std::pair{"check_annotations", "Couldn't check for a Wrenquilling"},
                                         std::pair{"fetch_annotations", "Couldn't get the annotations for this VOD"}})
    EXPECT_EQ(call(command, {{"vodId", vod}}),
              "! " + std::string(couldnt) + " (couldn't connect to " + at + "). Check the connection and try again.");
}

// Runs the check itself on the test's thread, without a starter, so its row and events can be read
// as soon as it returns.
TEST_F(AnnotationsChecksTest, TheCheckAfterAnAddOrARefreshOffersWhatIsNew) {
  const int64_t vod = library.add_vod("v1");
  host.route("/annotations/twitch/v1.json", FixtureResponse::text("", 404));
  check_vod_annotations(*core, events, work->checks, vod, "twitch", "v1", false);
  // A 404 is stored as "none" but offers nothing, so no event is sent.
  EXPECT_EQ(found_events(), "");
  EXPECT_EQ(column(vod, "annotations"), "none");

  host.route("/annotations/twitch/v1.json", present("\"one\""));
  check_vod_annotations(*core, events, work->checks, vod, "twitch", "v1", false);
  // With recheck false a present file is enough for an offer.
  EXPECT_EQ(found_events(), std::to_string(vod) + ";");

  // After the import of that version, a refresh offers nothing until the
  // host's version changes.
  library.exec("UPDATE vods SET annotations_imported = '\"ONE\"' WHERE id = ?1", vod);
  // The row says "ONE" was imported and the host says "one": versions that differ only in case
  // count as the same, so the refresh adds no event.
  check_vod_annotations(*core, events, work->checks, vod, "twitch", "v1", true);
  EXPECT_EQ(found_events(), std::to_string(vod) + ";");
  host.route("/annotations/twitch/v1.json", present("\"two\""));
  // Now the host has "two" against the imported "ONE", so the same VOD is offered a second time.
  check_vod_annotations(*core, events, work->checks, vod, "twitch", "v1", true);
  EXPECT_EQ(found_events(), std::to_string(vod) + ";" + std::to_string(vod) + ";");

  set_asking(false);
  check_vod_annotations(*core, events, work->checks, vod, "twitch", "v1", false);
  // Two checks after an add and two after a refresh made four requests; the fifth check ended at
  // the setting.
  EXPECT_EQ(host.requests().size(), 4u);
}

// Holds the first check inside its request, so that the later starts surely meet it while it runs.
TEST_F(AnnotationsChecksTest, OneCheckPerVodAtATime) {
  const int64_t vod = library.add_vod("v1");
  // The starter takes a whole VOD record, so the row is read back from the library first.
  auto record = get_vod(library.db(), vod);
  ASSERT_TRUE(record && *record);
  HeldAnswer held;
  host.route("/annotations/twitch/v1.json", held.handler(present("\"a\"")));
  auto start = annotations_check_starter(core, work, events);
  start(**record, false);
  held.wait_entered();
  // Both are refused, since the entry is kept by VOD id alone and recheck makes no difference to
  // it.
  start(**record, false);
  start(**record, true);
  held.release();
  // The check runs on another thread, so its event is waited for, up to 30 seconds.
  ASSERT_TRUE(events.wait_until(
      [](const auto& seen) {
        return std::ranges::any_of(seen, [](const auto& event) { return event.name == "annotations-found"; });
      },
      std::chrono::seconds(30)));
  // The check's last step frees the VOD for the next one.
  for (int k = 0; k < 3000 && !work->checks.begin(vod); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Three starts made one request: those that came during the first check were dropped, not put
  // off until later.
  EXPECT_EQ(host.requests().size(), 1u);
  // A local file is never asked about.
  VodRecord local = **record;
  local.platform = "local";
  // An id of its own, so that the entry of the first VOD can't affect the result below.
  local.id = 12345;
  start(local, false);
  // begin succeeds, so no check of the local VOD is running.
  EXPECT_TRUE(work->checks.begin(12345));
}

// The library check over VODs that the filter and their stored states
// sort into every case, then the filter's cache through 304 and 404.
TEST_F(AnnotationsChecksTest, TheLibraryCheck) {
  // Adds a VOD in a given stored state; a null pointer becomes a NULL column, which means nothing
  // is known or nothing was imported.
  const auto add = [&](const std::string& platform, const std::string& id, const char* state,
                       const char* version, const char* imported) {
    const int64_t vod = library.add_vod(id);
    library.exec(
        "UPDATE vods SET platform = ?2, annotations = ?3, annotations_version = ?4, annotations_imported = "
        "?5 "
        "WHERE id = ?1",
        vod, platform, state ? std::optional<std::string>(state) : std::nullopt,
        version ? std::optional<std::string>(version) : std::nullopt,
        imported ? std::optional<std::string>(imported) : std::nullopt);
    return vod;
  };
  // Its site can't have annotations, so it isn't asked about even though the filter lists
  // "local:f".
  const int64_t local = add("local", "f", nullptr, nullptr, nullptr);
  // Listed in the filter with the same capital letter, but the site's name has to match in lower
  // case.
  const int64_t capital = add("Twitch", "c", nullptr, nullptr, nullptr);
  // The only VOD whose key is missing from the filter, which rules it out without a request.
  const int64_t ruled_out = add("twitch", "out", nullptr, nullptr, nullptr);
  // Known to be available and never imported, so it is reported as found from the row alone.
  const int64_t found = add("twitch", "found", "available", "\"x\"", nullptr);
  // In the filter with nothing stored, so the host has to be asked; its answer makes it found.
  const int64_t asked_new = add("kick", "new", nullptr, nullptr, nullptr);
  // The stored version "b" differs from the imported "a", so it is newer without a request.
  const int64_t newer = add("youtube", "newer", "available", "\"b\"", "\"a\"");
  // "a" and "A" are the same version, and the filter also lists this VOD with its version as
  // "youtube:current:a", so it is neither asked about nor reported.
  const int64_t current = add("youtube", "current", "available", "\"a\"", "\"A\"");
  // Imported as "a", but no host version is stored and the filter has no key with that version, so
  // the host is asked and answers "b".
  const int64_t asked_old = add("youtube", "old", "available", nullptr, "\"a\"");
  // Would be asked about like "new", but it leaves the library list during the first pause.
  const int64_t gone = add("twitch", "gone", nullptr, nullptr, nullptr);
  const std::string filter = testing::build_annotations_filter(
      {"local:f", "Twitch:c", "twitch:found", "kick:new", "youtube:newer", "youtube:current",
       "youtube:current:a", "youtube:old", "twitch:gone"},
      8192, 7);
  FixtureResponse filter_answer = FixtureResponse::text(filter);
  // Mixed case and a weak mark, so that a change to either on the way to the cache and back would
  // show in the comparison below.
  const std::string etag = "W/\"0123456789ABCDEF0123456789abcdef\"";
  filter_answer.headers = {{"ETag", etag}};
  host.route("/annotations/filter.bin", filter_answer);
  host.route("/annotations/kick/new.json", present("\"k\""));
  host.route("/annotations/youtube/old.json", present("\"b\""));

  // The check's pauses, each between two lookups: one makes "gone" leave the
  // library list before its turn.
  int pauses = 0;
  const auto pause = [&] {
    if (++pauses == 1) library.exec("DELETE FROM clips WHERE whole_of = ?1", gone);
  };
  auto check = check_library_annotations(*core, *work, events, pause);
  ASSERT_TRUE(check) << check.error().text();
  // confirmed counts the two VODs the host answered for, "new" and "old". found joins the stored
  // "found" with "new", and newer joins the stored "newer" with "old".
  EXPECT_EQ(library_check_json(*check).dump(), R"({"asked":true,"confirmed":2,"found":[)" +
                                                   std::to_string(found) + "," + std::to_string(asked_new) +
                                                   R"(],"newer":[)" + std::to_string(newer) + "," +
                                                   std::to_string(asked_old) + "]}");
  // One request for the filter, then one for each VOD that neither the filter nor the row could
  // settle. "gone" isn't among them.
  EXPECT_EQ(
      requests(),
      "GET /annotations/filter.bin; HEAD /annotations/kick/new.json; HEAD /annotations/youtube/old.json; ");
  // "new", "old" and "gone" were due for a lookup, and a pause lies between two of them: three
  // lookups, two pauses.
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(column(asked_new, "annotations") + " " + column(asked_new, "annotations_version"),
            "available \"k\"");
  EXPECT_EQ(column(asked_old, "annotations_imported"), "\"a\"");
  // The VODs that weren't asked about keep their rows as they were: three NULL states, then the
  // version "a" of "current", all joined in one string.
  EXPECT_EQ(column(local, "annotations") + column(ruled_out, "annotations") + column(capital, "annotations") +
                column(current, "annotations_version"),
            "NULLNULLNULL\"a\"");
  const auto cache = annotations_filter_path(library.paths().root);
  EXPECT_TRUE(std::filesystem::exists(cache));

  // The cached filter is asked for with its ETag as it came; 304 keeps it.
  host.route("/annotations/filter.bin", FixtureResponse::text("", 304));
  host.route("/annotations/kick/new.json", FixtureResponse::text("", 404));
  check = check_library_annotations(*core, *work, events, [] {});
  ASSERT_TRUE(check) << check.error().text();
  // The first run made requests 0 to 2, so index 3 is the second run's request for the filter.
  EXPECT_EQ(host.requests()[3].header("if-none-match"), etag);
  // "new" is still found although its route now gives 404: its stored state is used and the host
  // isn't asked again.
  EXPECT_EQ(library_check_json(*check)["found"].dump(),
            "[" + std::to_string(found) + "," + std::to_string(asked_new) + "]");

  // A host without a filter: the cache goes, and the next ask has no ETag.
  host.route("/annotations/filter.bin", FixtureResponse::text("", 404));
  check = check_library_annotations(*core, *work, events, [] {});
  ASSERT_TRUE(check) << check.error().text();
  // Without a filter nothing is reported, not even the VODs whose rows say "available".
  EXPECT_EQ(library_check_json(*check).dump(), R"({"asked":true,"confirmed":0,"found":[],"newer":[]})");
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_FALSE(std::filesystem::exists(cache.parent_path() / "annotations-filter.etag"));
  host.route("/annotations/filter.bin", FixtureResponse::text("", 304));
  check = check_library_annotations(*core, *work, events, [] {});
  // An empty string here means that the request had no such header.
  EXPECT_EQ(host.requests().back().header("if-none-match"), "");
  // A 304 can only be used with a kept filter. With the cache gone there is nothing to read, so
  // the check fails instead of finding nothing.
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().text(), "the file host said the annotations filter is unchanged, and none is kept");
}

// The setting is read again while the check runs, so turning it off takes effect between two
// lookups.
TEST_F(AnnotationsChecksTest, TheLibraryCheckStopsWhenAskingIsTurnedOff) {
  for (const char* id : {"a", "b", "c"}) library.add_vod(id);
  host.route("/annotations/filter.bin", FixtureResponse::text(testing::build_annotations_filter(
                                            {"twitch:a", "twitch:b", "twitch:c"}, 8192, 7)));
  for (const char* id : {"a", "b", "c"})
    host.route(std::string("/annotations/twitch/") + id + ".json", FixtureResponse::text("", 404));
  // The pause comes after the first lookup, so that one still counts and the other two VODs are
  // left alone.
  auto check = check_library_annotations(*core, *work, events, [&] { set_asking(false); });
  ASSERT_TRUE(check) << check.error().text();
  EXPECT_EQ(library_check_json(*check).dump(), R"({"asked":true,"confirmed":1,"found":[],"newer":[]})");
  // Begun with the setting off, the check reports asked false, unlike the one that was stopped
  // halfway.
  EXPECT_EQ(call("check_library_annotations"), R"({"asked":false,"confirmed":0,"found":[],"newer":[]})");
  // The filter and one VOD, both from the first check; the command above sent nothing.
  EXPECT_EQ(host.requests().size(), 2u);

  set_asking(true);
  host.route("/annotations/filter.bin", FixtureResponse::text("", 500));
  EXPECT_TRUE(
      call("check_library_annotations")
          .starts_with("! Couldn't check for a Wrenquilling: ask the file host for the annotations filter"));
  // Four bytes end inside the header, so the filter is refused before any VOD is looked up.
  host.route("/annotations/filter.bin", FixtureResponse::text("WQAF"));
  EXPECT_EQ(call("check_library_annotations"),
            "! Couldn't check for a Wrenquilling: the annotations filter is shorter than its header");
}

// Covers the two commands that pass on documents of the host, and the rule that an id which can't
// name a card never becomes a request.
TEST_F(AnnotationsChecksTest, StreamerCommands) {
  host.route("/streamers.json", FixtureResponse::text(R"({"b":[1,{"z":1,"a":2}],"a":null})"));
  host.route("/streamers/ann_1-x.json", FixtureResponse::text(R"({"name":"Ann"})"));
  // 262144 letters and two quotes make 262146 bytes, two more than a card may have.
  host.route("/streamers/big.json", FixtureResponse::text("\"" + std::string(256 << 10, 'x') + "\""));
  host.route("/streamers/broken.json", FixtureResponse::text("", 500));
  const std::string longest(64, 'a');
  host.route("/streamers/" + longest + ".json", FixtureResponse::text("1"));

  // The keys come out sorted, in the inner object too, and a null value is kept.
  EXPECT_EQ(call("streamer_index"), R"({"a":null,"b":[1,{"a":2,"z":1}]})");
  // White space around an id is removed before it is judged, so this asks for "ann_1-x".
  EXPECT_EQ(call("streamer_card", {{"id", " ann_1-x\t"}}), R"({"name":"Ann"})");
  // 64 characters is the longest id allowed; the list below has the same one with 65.
  EXPECT_EQ(call("streamer_card", {{"id", longest}}), "1");
  // A well-formed id without a card gives null, while a host that fails gives an error.
  EXPECT_EQ(call("streamer_card", {{"id", "nobody"}}), "null");
  EXPECT_TRUE(call("streamer_card", {{"id", "broken"}}).starts_with("! ask the file host"));
  EXPECT_TRUE(call("streamer_card", {{"id", "big"}}).starts_with("! read the file host's answer"));
  const size_t asked = host.requests().size();
  // One id for each way to break the rule: a capital, a dot, a slash, a space inside, a wrong
  // first character, nothing, only spaces, one character too many, and a path upwards.
  for (const std::string& id :
       std::vector<std::string>{"Ann", "a.b", "a/b", "a b", "-a", "_a", "", "   ", longest + "a", "../x"})
    EXPECT_EQ(call("streamer_card", {{"id", id}}), "null") << id;
  // The null of each id above came without a request, not from a 404.
  EXPECT_EQ(host.requests().size(), asked);
  // A number isn't a malformed id but a wrong argument, so it is an error and not null.
  EXPECT_TRUE(call("streamer_card", {{"id", 5}}).starts_with("! "));

  set_asking(false);
  EXPECT_EQ(call("streamer_index"), "null");
  // This card was served earlier, so the null comes from the setting.
  EXPECT_EQ(call("streamer_card", {{"id", "ann_1-x"}}), "null");
  EXPECT_EQ(host.requests().size(), asked);
}

}  // namespace
}  // namespace wq
