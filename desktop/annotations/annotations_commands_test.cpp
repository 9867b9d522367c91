// The annotations commands through the command dispatcher over a real
// library: `vod_annotations`, fetching from a loopback file host and
// importing a file from disk with its chat file.

#include "desktop/annotations/annotations_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/annotations/annotation_rows.h"
#include "core/annotations/annotations_file.h"
#include "core/annotations_import/file_host.h"
#include "core/chat_download/chat_job.h"
#include "core/chat_download/testing/chat_sites.h"
#include "core/clips/testing/model_fixture.h"
#include "core/search/search_library.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"

namespace wq {
namespace {

// Each test gets a fresh library with one VOD in it and the annotations commands registered. Tests
// run a command through `call`, then look at what it left: the rows through `library`, the sent
// events through `events`.
class AnnotationsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The core state works on openings of the same library that `library` holds, so rows a command
    // writes can be read back here, and rows a test writes are seen by the command.
    auto reader = library.open_again();
    auto search = library.open_again();
    state.manage(std::make_shared<CoreState>(LibraryPaths{}, library.open_again(), std::move(reader),
                                             std::move(search)));
    register_annotations_commands(registry);
  }

  // The answer's JSON text, or "! " and the failure.
  std::string call(int64_t vod_id) { return call("vod_annotations", {{"vodId", vod_id}}); }
  // A failure starts with "! ", which no JSON text can, so one string comparison covers both
  // outcomes and `starts_with("!")` tells them apart. The dispatcher is built for each call, which
  // lets a test run `call` on a second thread.
  std::string call(std::string name, nlohmann::json payload) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, nullptr});
    Answer got = testing::dispatched_answer(dispatcher, std::move(name), std::move(payload));
    return got.kind == Answer::Kind::error ? "! " + got.bytes : got.value.dump();
  }
  std::string event_names() {
    std::string names;
    for (const auto& event : events.events())
      names +=
          event.name + " " + (event.payload.is_object() ? event.payload["id"] : event.payload).dump() + "; ";
    return names;
  }

  // Declared first, so it is destroyed last, after the state that works on the same library.
  testing::ModelLibrary library;
  ManagedState state;
  CommandRegistry registry;
  testing::RecordingEvents events;
  // Initialized from `library`, so it must stay declared after it. "v1" is also the id in the
  // `source` of the test files, which is how an import from disk finds this VOD.
  int64_t vod = library.add_vod("v1");
};

TEST_F(AnnotationsCommandsTest, NullBeforeTheFirstImport) {
  EXPECT_EQ(call(vod), "null");
  // An id that no VOD has answers like a VOD without an import: null, not a failure.
  EXPECT_EQ(call(12345), "null");
}

// The answer is compared as text, so the order of the keys counts too. Reading the file tidies it:
// the streamer " ann " loses its spaces, the platform "Kick" becomes "kick" and a missing
// `aliases` becomes an empty list, while an empty `role` stays. `produced` isn't part of the
// answer.
TEST_F(AnnotationsCommandsTest, AnImportedFilesListsInTheirStoredForm) {
  auto file = parse_annotations_bytes(R"({"format":"wrenquill-annotations","version":1,
    "source":{"platform":"twitch","id":"v1","duration":60},"transcript":{"segments":[]},
    "chapters":[],"highlights":[],
    "cast":[{"role":"host","name":"Ann","streamer":" ann "},{"name":"Bo","role":"","account":{"platform":"Kick","login":"bo"}}],
    "activity":[{"start":12,"end":30.5,"kind":"game"}],
    "povs":[{"player":"P","account":{"platform":"twitch","login":"p"},"video":{"platform":"youtube","id":"v"},
             "start":"2024-05-01T20:00:00Z","duration":60}],
    "contexts":["pc"],"produced":{"by":"x"}})");
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(write_vod_annotations(library.db(), vod, vod_annotations_row(*file)));
  EXPECT_EQ(call(vod),
            R"({"cast":[{"name":"Ann","aliases":[],"role":"host","streamer":"ann"},)"
            R"({"name":"Bo","aliases":[],"role":"","account":{"platform":"kick","login":"bo"}}],)"
            R"("activity":[{"start":12.0,"end":30.5,"kind":"game"}],)"
            R"("povs":[{"player":"P","account":{"platform":"twitch","login":"p"},)"
            R"("video":{"platform":"youtube","id":"v"},"start":"2024-05-01T20:00:00Z","duration":60.0}],)"
            R"("contexts":["pc"]})");
}

TEST_F(AnnotationsCommandsTest, AStoredTextThatDoesntReadFailsTheCommand) {
  // Written with SQL, since the file parser has no part in what is tested: the stored `povs` entry
  // has a start but no duration, and the command must name that field instead of answering with
  // half a row.
  library.exec(
      "INSERT INTO vod_annotations (vod_id, cast_members, activity, imported_at, povs) VALUES (?1, '[]', "
      "'[]', "
      "0, ?2)",
      vod,
      R"([{"player":"P","account":{"platform":"t","login":"l"},"video":{"platform":"k","id":"v"},"start":"s"}])");
  EXPECT_EQ(call(vod), "! missing field `duration`");
}

// Other tests change this text by searching for `"v1"` and `"duration":600`, so both must stay
// spelled this way; a search that finds nothing would make `replace` throw.
const std::string kFile = R"({"format":"wrenquill-annotations","version":1,
  "source":{"platform":"twitch","id":"v1","duration":600},
  "transcript":{"segments":[{"start":1,"end":2,"text":"marmalade skies","words":[["marmalade",1,1.5],["skies",1.5,2]]}]},
  "chapters":[{"start":1,"title":"Intro"}],"highlights":[],"cast":[],"activity":[]})";

TEST_F(AnnotationsCommandsTest, AFetchedFileIsSearchableAndRecordsItsVersion) {
  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer host;
  // Points the fetch at the loopback host for as long as the test runs.
  testing::ScopedEnv base{kAnnotationsUrlVariable, host.url("")};
  auto answer = testing::FixtureResponse::text(kFile);
  // A weak ETag, quotes included. It is stored exactly as sent, which the query on
  // `annotations_version` below relies on.
  answer.headers = {{"ETag", "W/\"abc\""}};
  host.route("/annotations/twitch/v1.json", answer);

  const std::string got = call("fetch_annotations", {{"vodId", vod}});
  ASSERT_FALSE(got.starts_with("!")) << got;
  const auto json = nlohmann::json::parse(got);
  EXPECT_EQ(json["vod"]["id"], vod);
  EXPECT_EQ(json["created"], false);
  // The import sends the first `vod` event and `annotations-imported`; the second `vod` event
  // follows once the version is recorded.
  EXPECT_EQ(event_names(), "vod " + std::to_string(vod) + "; annotations-imported " + std::to_string(vod) +
                               "; vod " + std::to_string(vod) + "; ");
  // The last event is the `vod` event sent after the version was recorded, so it shows the page
  // the final state.
  EXPECT_EQ(events.events().back().payload["annotations"], "available");
  // A fetch records the ETag as both the host's version and the imported one; with the two equal,
  // the VOD has nothing newer to offer.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM vods WHERE annotations_version = 'W/\"abc\"' AND "
                           "annotations_imported = annotations_version"),
            1);
  // The word occurs only in the file's transcript, so a hit shows that the import also reached the
  // search index.
  auto found = search_library(library.db(), "marmalade", SearchFilter{});
  ASSERT_TRUE(found) << found.error().text();
  ASSERT_EQ(found->hits.size(), 1u);
  EXPECT_EQ(found->hits[0].vod_id, vod);

  // A file that isn't there any more, and one of another VOD, change nothing.
  host.route("/annotations/twitch/v1.json", testing::FixtureResponse::text("", 410));
  EXPECT_EQ(call("fetch_annotations", {{"vodId", vod}}),
            "! The annotations for this VOD aren't there any more.");
  std::string other = kFile;
  // Replaces the four characters `"v1"`, quotes included, so the host answers the request for v1
  // with a file whose source is v2.
  other.replace(other.find("\"v1\""), 4, "\"v2\"");
  host.route("/annotations/twitch/v1.json", testing::FixtureResponse::text(other));
  EXPECT_EQ(call("fetch_annotations", {{"vodId", vod}}), "! The annotations found are of another VOD.");
  // 204 counts as a success, so its empty body goes on to the parser, which is what refuses it.
  host.route("/annotations/twitch/v1.json", testing::FixtureResponse::text("", 204));
  EXPECT_EQ(call("fetch_annotations", {{"vodId", vod}}),
            "! This isn't a Wrenquill annotations file: it isn't JSON.");
  // A redirect isn't followed to the file host's files, and says so.
  host.route("/annotations/twitch/v1.json", testing::FixtureResponse::redirect("https://elsewhere.test/"));
  EXPECT_EQ(call("fetch_annotations", {{"vodId", vod}}),
            "! Couldn't get the annotations for this VOD: the file host answered 302 Found");
  host.route("/annotations/twitch/v1.json", testing::FixtureResponse::text("", 500));
  // Only the start of the sentence is compared, so the test doesn't depend on how the server error
  // is worded.
  EXPECT_TRUE(call("fetch_annotations", {{"vodId", vod}})
                  .starts_with("! Couldn't get the annotations for this VOD: "));
  EXPECT_EQ(call("fetch_annotations", {{"vodId", 999}}), "! That VOD is gone.");
}

// The file host is asked only of a VOD a site knows, and only while it is in
// the library: a local file's VOD would send its path (folder and file
// names) and a removed VOD's id is no one's business any more.
TEST_F(AnnotationsCommandsTest, AFetchAsksNothingOfALocalOrARemovedVod) {
  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer host;
  testing::ScopedEnv base{kAnnotationsUrlVariable, host.url("")};
  host.route("/", testing::FixtureResponse::text(kFile));
  VodInfo file = testing::sample_vod_info("ignored", 60.0);
  file.platform = "local";
  const auto local = add_local_vod(library.db(), file, "/home/me/Videos/my private holiday.mp4").value().id;
  const int64_t removed = library.add_vod("v2");
  // Deleting the clip that stands for the whole VOD takes the VOD out of the library; the id is
  // still a number the page could send.
  library.exec("DELETE FROM clips WHERE whole_of = ?1", removed);

  EXPECT_EQ(call("fetch_annotations", {{"vodId", local}}),
            "! Only YouTube, Twitch and Kick VODs have annotations to fetch.");
  EXPECT_EQ(call("fetch_annotations", {{"vodId", removed}}), "! That VOD is gone.");
  // The message after `<<` is evaluated only when the check fails, so `front()` is never called on
  // an empty list.
  EXPECT_TRUE(host.requests().empty()) << host.requests().front().target;
  EXPECT_EQ(library.scalar("SELECT count(*) FROM segments"), 0);
}

TEST_F(AnnotationsCommandsTest, AFileFromDiskBringsItsChat) {
  testing::TempDir dir;
  testing::write_file(dir / "show.json", kFile);
  // The command is given only the path of show.json; the chat is picked up from the file beside
  // it, named show.chat.json.
  testing::write_file(dir / "show.chat.json",
                      R"([{"time":3,"author":"A","parts":[{"type":"text","text":"hey"}]}])");
  const std::string got = call("import_annotations_file", {{"path", (dir / "show.json").string()}});
  ASSERT_FALSE(got.starts_with("!")) << got;
  EXPECT_EQ(nlohmann::json::parse(got)["vod"]["chat"], "done");
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat_fts WHERE chat_fts MATCH 'hey'"), 1);
  // A broken chat file imports nothing.
  testing::write_file(dir / "show.chat.json", "[{}]");
  // The chat entry has no `time`. The sentence names the chat file, not the annotations file that
  // was picked, so the user knows which of the two to look at.
  EXPECT_EQ(
      call("import_annotations_file", {{"path", (dir / "show.json").string()}}),
      "! " + (dir / "show.chat.json").string() + " isn't a chat Wrenquill can read: missing field `time`");
  // No path at all names no file, and is said so.
  EXPECT_EQ(call("import_annotations_file", {{"path", ""}}), "! Pick an annotations file to import.");
}

// The VOD's chat downloading when its chat file is imported: the import
// stops the download and waits until the job lets the VOD go, so what the
// download stores on its way out is replaced by the file's chat, not mixed
// into it.
TEST_F(AnnotationsCommandsTest, AnImportWaitsForTheVodsChatDownloadToEnd) {
  testing::TempDir dir;
  testing::write_file(dir / "show.json", kFile);
  testing::write_file(dir / "show.chat.json",
                      R"([{"time":3,"author":"A","parts":[{"type":"text","text":"hey"}]}])");
  ChatJobControl& job = state.get<CoreState>()->chat_job;
  // Marks the VOD as being downloaded, as the chat job would, without running a job. The returned
  // flag turns true when somebody asks the download to stop.
  const auto stop = job.start_running(vod);
  std::string got;
  // The import blocks until `end_running`, so it needs its own thread. `got` is written there and
  // read only after the join.
  std::thread import([&] {
    got = call("import_annotations_file", {{"path", (dir / "show.json").string()}});
  });
  while (!stop->load()) std::this_thread::yield();
  // The stopped download's last save, then the job lets the VOD go.
  library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 9, 'late', 'late', '[]')",
               vod);
  // Progress left by the unfinished download; the import has to clear it along with the late
  // message, or the VOD would be done and half fetched at once.
  library.exec("UPDATE vods SET chat_slices = '[5]' WHERE id = ?1", vod);
  // Lets the waiting import go on; the join below would otherwise never return.
  job.end_running();
  import.join();
  ASSERT_FALSE(got.starts_with("!")) << got;
  // One row in all and one by 'A' together show that the late message is gone and the file's
  // message was stored once.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", vod), 1);
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1 AND author = 'A'", vod), 1);
  EXPECT_EQ(library.scalar("SELECT chat = 'done' AND chat_slices IS NULL FROM vods WHERE id = ?1", vod), 1);
}

}  // namespace
}  // namespace wq

namespace wq {
namespace {

// An import with a chat file stops the VOD's chat download and waits for
// it; when the import is then refused, the download is given back: the chat
// job, working on a loopback Twitch, gets the VOD again and finishes it.
TEST_F(AnnotationsCommandsTest, ARefusedImportGivesTheChatDownloadBack) {
  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer server;
  testing::ChatSites sites{server};
  std::vector<nlohmann::json> edges;
  for (int i = 0; i < 25; ++i)
    edges.push_back(
        testing::twitch_edge("c" + std::to_string(i), i * 100.0, "viewer", "hi " + std::to_string(i)));
  // 25 messages at 10 a page make three pages, so the download that comes back has to go through
  // several requests to finish.
  sites.page_size = 10;
  sites.add_twitch_video("1", edges);
  // The first page is held until the import has stopped the download.
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, let_go = false;
  // Holds only the first request for comments and later fails it with 503; every other request
  // gets the site's normal answer. Waiting on the condition gives up the mutex, so the test can
  // take it meanwhile.
  sites.intercept = [&](const testing::FixtureRequest& request) -> std::optional<testing::FixtureResponse> {
    if (request.body.find("comments") == std::string::npos) return std::nullopt;
    std::unique_lock lock(mutex);
    if (held) return std::nullopt;
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return let_go; });
    return testing::FixtureResponse::text("", 503);
  };
  HttpAgent agent;
  CoreState& core = *state.get<CoreState>();
  auto [sender, wakes] = make_channel<int64_t>();
  core.chat_job.set_wake(std::move(sender));
  std::thread job([&, wakes = std::move(wakes)]() mutable {
    chat_job(ChatJobContext{{core.library.mutex, core.library.value},
                            core.chat_job,
                            events,
                            core.paths.root,
                            {&agent, &agent}},
             std::move(wakes));
  });
  {
    // The import must meet a download that is really running, otherwise it would have nothing to
    // stop and nothing to give back.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }

  testing::TempDir dir;
  std::string lengthless = kFile;
  // Replaces the 14 characters of `"duration":600`. The source id stays, so the file is still
  // matched to the VOD and its download stopped before the missing length refuses the import.
  lengthless.replace(lengthless.find("\"duration\":600"), 14, "\"duration\":0");
  testing::write_file(dir / "show.json", lengthless);
  // Needed although the import fails: only an import that brings a chat stops the VOD's download.
  testing::write_file(dir / "show.chat.json",
                      R"([{"time":3,"author":"A","parts":[{"type":"text","text":"hey"}]}])");
  // The held page is let go only after this call returns, so stopping the download must not depend
  // on the site's answer; if it did, neither side could go on.
  EXPECT_EQ(call("import_annotations_file", {{"path", (dir / "show.json").string()}}),
            "! The annotations file gives no length for its VOD.");
  {
    // Set under the mutex, so the holder can't check the flag and fall asleep between the change
    // and the notification.
    std::lock_guard lock(mutex);
    let_go = true;
  }
  changed.notify_all();

  const bool done = events.wait_until(
      [&](const auto& sent) {
        // Looks through all events sent so far, so one that came before the wait began counts too.
        // The refused import stored no chat, so "done" can only come from the resumed download.
        return std::any_of(sent.begin(), sent.end(), [&](const auto& event) {
          return event.name == "vod" && event.payload["id"] == vod && event.payload["chat"] == "done";
        });
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(done) << "the VOD's chat download never came back";
  // Replacing the sender closes the job's channel, which ends the job so that the join returns.
  core.chat_job.set_wake(Sender<int64_t>());
  job.join();
}

}  // namespace
}  // namespace wq

namespace wq {
namespace {

// A file of a long VOD at the file limits: 200,000 lines (the most there
// may be) whose words, written as objects as real files write them, fill
// the file to its 64 MiB.
std::string largest_annotations_file() {
  std::string text =
      R"({"format":"wrenquill-annotations","version":1,)"
      R"("source":{"platform":"twitch","id":"v1","duration":360000},"transcript":{"segments":[)";
  // The 200 bytes are kept back for the head and the tail. That leaves (67,108,864 - 200) /
  // 200,000 = 335 bytes a line, or 67,000,000 for all lines.
  const std::size_t cap = 64u << 20, share = (cap - 200) / 200'000;
  std::size_t words = 0;
  for (int line = 0; line < 200'000; ++line) {
    const std::string at = std::to_string(line) + ".5";
    text += (line ? ",{" : "{") + std::string(R"("start":)") + at + R"(,"end":)" + at +
            R"(,"text":"words of the stream","speaker":"Host","words":[)";
    // The target is the total up to this line, so bytes one line leaves unused go to the next. A
    // word takes at most 51 bytes, such as one at 199999.5, so a margin of 60 also covers the
    // closing brackets.
    for (int k = 0; text.size() + 60 < (line + 1) * share; ++k, ++words)
      text += (k ? ",{" : "{") + std::string(R"("text":"word)") + std::to_string(words % 1000) +
              R"(","start":)" + at + R"(,"end":)" + at + "}";
    text += "]}";
  }
  return text + R"(]},"chapters":[],"highlights":[],"cast":[],"activity":[]})";
}

// Every file within the file limits reads: the largest shape imports whole.
// The shapes that would take more memory than a file's reading may are
// still refused, each with its own sentence, as the reading meets them.
TEST_F(AnnotationsCommandsTest, AFileAtTheLimitsImportsAndHostileShapesAreRefused) {
  testing::TempDir dir;
  const std::string largest = largest_annotations_file();
  ASSERT_LE(largest.size(), 64u << 20);
  // Over 64 MiB the file would be refused for its size, and much under it the test would no longer
  // try the limit.
  ASSERT_GT(largest.size(), 63u << 20);
  testing::write_file(dir / "long.json", largest);
  const std::string got = call("import_annotations_file", {{"path", (dir / "long.json").string()}});
  ASSERT_FALSE(got.starts_with("!")) << got;
  EXPECT_EQ(library.scalar("SELECT count(*) FROM segments WHERE vod_id = ?1", vod), 200'000);
  // About four and a half words a line at the least, so the words were stored as well and not only
  // the lines.
  EXPECT_GT(library.scalar("SELECT sum(json_array_length(words)) FROM segments WHERE vod_id = ?1", vod),
            900'000);

  const std::string head = R"({"format":"wrenquill-annotations","version":1,)"
                           R"("source":{"platform":"twitch","id":"v1","duration":600},)";
  const std::string lists = R"("chapters":[],"highlights":[],"cast":[],"activity":[]})";
  // Joins copies with commas: `repeated("{}", 3)` gives "{},{},{}". It writes at least one copy,
  // even for 0.
  auto repeated = [](std::string_view each, int times) {
    std::string text(each);
    for (int k = 1; k < times; ++k) text.append(",").append(each);
    return text;
  };
  // Each text is well under 64 MiB, so the size of the file isn't what refuses it: 5,000,000 empty
  // objects take about 15 MB. The third shape is one word over its limit. The fourth keeps to
  // 2,000 lines of 2,000 words, so it fails on its first word, which has no `text`.
  const struct {
    const char* shape;
    std::string text;
    std::string refusal;
  } hostile[] = {
      {"a produced of empty objects",
       head + R"("produced":[)" + repeated("{}", 5'000'000) + R"(],"transcript":{"segments":[]},)" + lists,
       "This annotations file is too big: reading it would take more than 128 MiB of memory."},
      {"lines that are empty objects",
       head + R"("transcript":{"segments":[)" + repeated("{}", 1'000'000) + "]}," + lists,
       "This annotations file is too big: it has more than 200,000 lines."},
      {"a line of too many words",
       head + R"("transcript":{"segments":[{"start":0,"end":1,"text":"x","words":[)" +
           repeated(R"(["a",0,1])", 2'001) + "]}]}," + lists,
       "This annotations file is too big: a line has more than 2,000 words."},
      {"words that are empty objects",
       head + R"("transcript":{"segments":[)" +
           repeated(R"({"start":0,"end":1,"text":"x","words":[)" + repeated("{}", 2'000) + "]}", 2'000) +
           "]}," + lists,
       "This isn't a Wrenquill annotations file: missing field `text`."},
  };
  for (const auto& each : hostile) {
    testing::write_file(dir / "hostile.json", each.text);
    EXPECT_EQ(call("import_annotations_file", {{"path", (dir / "hostile.json").string()}}),
              "! " + each.refusal)
        << each.shape;
  }
  // The hostile files name the same VOD, so a partly stored one would have replaced or changed
  // these lines.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM segments WHERE vod_id = ?1", vod), 200'000);
}

}  // namespace
}  // namespace wq
