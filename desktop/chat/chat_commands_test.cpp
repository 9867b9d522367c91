// The chat commands through the command dispatcher, over a real library:
// windows of a VOD's chat and of an edit's, the layers' term matches, the
// overviews, the emotes used, the timeline layers file, and the word emotes
// and emote pictures.

#include "desktop/chat/chat_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/base/flicks.h"
#include "core/base/fold_text.h"
#include "core/chat/chat_rows.h"
#include "core/chat/chat_store.h"
#include "core/chat/chat_views.h"
#include "core/chat_download/testing/chat_sites.h"
#include "core/clips/testing/model_fixture.h"
#include "core/store/paths.h"
#include "core/store/testing/chat_time_blocks_check.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"
#include "core/word_emotes/emote_pictures.h"
#include "desktop/app_core/core_state.h"
#include "desktop/chat/chat_match_answers.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/shell/runtime.h"
#include "desktop/vod_library/testing/vod_library_commands.h"

namespace wq {
namespace {

ChatMessage message(double time, std::vector<ChatPart> parts, ChatKind kind = ChatKind::message) {
  ChatMessage m;
  m.time = time;
  m.author = "ann";
  m.parts = std::move(parts);
  m.kind = kind;
  return m;
}

ChatMessage said(double time, const std::string& text, ChatKind kind = ChatKind::message) {
  return message(time, {ChatPart::text_part(text)}, kind);
}

class ChatCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto reader = library.open_again();
    auto search = library.open_again();
    state.manage(std::make_shared<CoreState>(library.paths(), library.open_again(), std::move(reader),
                                             std::move(search)));
    auto timeline = std::make_shared<TimelineFile>();
    timeline->path = home / "layers.json";
    state.manage(std::move(timeline));
    // As the program has them, so every match below may come from a kept
    // answer, and is read on several connections at once, opened as the
    // program opens them, before any chat below is written.
    state.manage(std::make_shared<ChatMatchAnswers>());
    auto readers = std::make_shared<ChatMatchReaders>();
    readers->open_soon(library.paths());
    state.manage(std::move(readers));
    register_chat_commands(registry);
  }

  // Stores the messages; answers their row ids in order.
  std::vector<int64_t> store(int64_t vod, const std::vector<ChatMessage>& messages) {
    const int64_t before = library.scalar("SELECT coalesce(max(id), 0) FROM chat");
    EXPECT_TRUE(insert_chat_messages(library.db(), vod, messages));
    std::vector<int64_t> ids;
    for (size_t i = 1; i <= messages.size(); ++i) ids.push_back(before + static_cast<int64_t>(i));
    return ids;
  }

  // The arguments go as text, as the page sends them (a positive number
  // reads back as unsigned).
  // The answer as the page reads it: a JSON answer's value parsed from the
  // text the channel sends.
  Answer answer(const std::string& name, const nlohmann::json& args) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, nullptr, nullptr});
    Answer got = testing::dispatched_answer(dispatcher, name, nlohmann::json::parse(args.dump()));
    if (got.kind == Answer::Kind::json) got.value = nlohmann::ordered_json::parse(got.bytes);
    return got;
  }

  // The answer's JSON text, or "! " and the failure.
  std::string call(const std::string& name, const nlohmann::json& args) {
    Answer got = answer(name, args);
    return got.kind == Answer::Kind::error ? "! " + got.bytes : got.value.dump();
  }

  // Windows written short: each "<time>#<id> ... /<total>", times as the
  // answer gives them, joined by " | "; or the failure.
  std::string windows(const std::string& name, const nlohmann::json& args) {
    Answer got = answer(name, args);
    if (got.kind == Answer::Kind::error) return "! " + got.bytes;
    std::string shown;
    for (const auto& window : got.value) {
      if (!shown.empty()) shown += " | ";
      for (const auto& line : window["messages"]) {
        shown += line["time"].dump() + "#" + line["id"].dump();
        if (line.contains("platform")) shown += "@" + line["platform"].get<std::string>();
        shown += " ";
      }
      shown += "/" + window["total"].dump();
    }
    return shown;
  }

  testing::ModelLibrary library;
  testing::TempDir home;
  ManagedState state;
  CommandRegistry registry;  // shaped by the page contract
};

TEST_F(ChatCommandsTest, WindowsHoldTheFirstMessagesOfEachRangeAndCountThemAll) {
  const int64_t vod = library.add_vod("1");
  // Ids 1..10: two messages at 10 s, a run from 12 s, one at exactly 20 s.
  store(vod, {said(5, "before"), said(10, "x"), said(10, "y"), said(12, "a"), said(13, "b"), said(14, "c"),
              said(15, "d"), said(16, "e"), said(17, "f"), said(20, "at the end")});
  store(library.add_vod("2"), {said(11, "another vod")});
  struct Case {
    nlohmann::json ranges;
    uint64_t cap;
    std::string expected;
  };
  const Case cases[] = {
      {nlohmann::json::array(), 5, ""},
      // Exactly the cap; and the cap with five more, counted apart. Equal
      // times come in id order.
      {{{10, 20}}, 8, "10.0#2 10.0#3 12.0#4 13.0#5 14.0#6 15.0#7 16.0#8 17.0#9 /8"},
      {{{10, 20}}, 3, "10.0#2 10.0#3 12.0#4 /8"},
      {{{10, 20}}, 0, "/8"},
      // The start is in, the end is out; reversed and empty ranges hold nothing.
      {{{20, 21}, {0, 5}, {20, 10}, {7, 7}}, 10, "20.0#10 /1 | /0 | /0 | /0"},
      // Overlapping ranges are answered apart, in the order asked.
      {{{12, 14}, {0, 12.5}}, 2, "12.0#4 13.0#5 /2 | 5.0#1 10.0#2 /4"},
      // The largest cap there is, for a range of fewer messages than a
      // window ever holds.
      {{{-100, 1e9}},
       UINT64_MAX,
       "5.0#1 10.0#2 10.0#3 12.0#4 13.0#5 14.0#6 15.0#7 16.0#8 17.0#9 20.0#10 /10"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(windows("chat_windows", {{"vodId", vod}, {"ranges", c.ranges}, {"cap", c.cap}}), c.expected)
        << c.ranges << " cap " << c.cap;
  // A VOD without chat, or none at all.
  EXPECT_EQ(windows("chat_windows", {{"vodId", 999}, {"ranges", {{0, 100}, {5, 6}}}, {"cap", 3}}), "/0 | /0");

  // Ill-formed arguments are refused before any read.
  const std::vector<std::pair<std::string, nlohmann::json>> refused = {
      {"cap", -1}, {"cap", 1.5}, {"ranges", {{1}}}, {"ranges", {{1, 2, 3}}}, {"vodId", "1"}};
  for (const auto& [key, value] : refused) {
    nlohmann::json args = {{"vodId", vod}, {"ranges", {{0, 1}}}, {"cap", 1}};
    args[key] = value;
    EXPECT_TRUE(
        call("chat_windows", args).starts_with("! invalid args `" + key + "` for command `chat_windows`"))
        << key << " " << value << ": " << call("chat_windows", args);
  }
}

TEST_F(ChatCommandsTest, LinesCarryTheStoredMessage) {
  const int64_t vod = library.add_vod("1");
  ChatMessage sub =
      message(12, {ChatPart::text_part("hi"), ChatPart::emote("Kappa", "https://e/k")}, ChatKind::sub);
  sub.color = "#Ff0000";
  sub.amount = 3;
  const auto ids = store(vod, {sub, said(12.5, "plain")});
  EXPECT_EQ(call("chat_windows", {{"vodId", vod}, {"ranges", {{12, 13}}}, {"cap", 5}}),
            R"([{"messages":[{"id":1,"time":12.0,"author":"ann","color":"#Ff0000","parts":[{"type":"text",)"
            R"("text":"hi"},{"type":"emote","name":"Kappa","url":"https://e/k"}],"kind":"sub","amount":3.0},)"
            R"({"id":2,"time":12.5,"author":"ann","color":null,"parts":[{"type":"text","text":"plain"}],)"
            R"("kind":"message","amount":null}],"total":2}])");

  // A kind no view knows reads as a plain message in every view; being
  // stored as something else, it is still listed among the events.
  library.exec("UPDATE chat SET kind = 'raid' WHERE id = ?1", ids[0]);
  const std::string raid =
      R"({"id":1,"time":12.0,"author":"ann","color":"#Ff0000","parts":[{"type":"text",)"
      R"("text":"hi"},{"type":"emote","name":"Kappa","url":"https://e/k"}],"kind":"message",)"
      R"("amount":3.0})";
  EXPECT_EQ(call("chat_windows", {{"vodId", vod}, {"ranges", {{12, 12.1}}}, {"cap", 1}}),
            R"([{"messages":[)" + raid + R"(],"total":1}])");
  EXPECT_EQ(call("chat_overview", {{"vodId", vod}, {"duration", 100}, {"bins", 0}}),
            R"({"count":2,"histogram":[],"events":[)" + raid + "]}");

  // A stored parts text that does not read fails the whole answer.
  library.exec("UPDATE chat SET parts = '[{\"type\":\"Text\",\"text\":\"x\"}]' WHERE id = ?1", ids[1]);
  const std::string failed = call("chat_windows", {{"vodId", vod}, {"ranges", {{0, 100}}}, {"cap", 5}});
  EXPECT_TRUE(failed.starts_with("! ") && failed.find("unknown variant `Text`") != std::string::npos)
      << failed;
}

TEST_F(ChatCommandsTest, MatchesFindTheGroupsTermsAsPlainWords) {
  const int64_t vod = library.add_vod("1");
  store(vod, {said(1, "Café au lait"), said(2, "cafe OR not"), said(3, "the clip it now"), said(4, "it clip"),
              said(5, "NEAR (x) \"quoted\" AND"), said(6, "CLIP")});
  store(library.add_vod("2"), {said(1, "clip from another vod")});
  // Each group's matches as "id@time", groups joined by " | ".
  auto matches = [&](nlohmann::json terms) {
    Answer got = answer("chat_matches", {{"vodId", vod}, {"terms", terms}});
    if (got.kind == Answer::Kind::error) return "! " + got.bytes;
    std::string shown;
    for (size_t g = 0; g < got.value.size(); ++g) {
      if (g) shown += " |";
      for (const auto& hit : got.value[g]) shown += " " + hit[0].dump() + "@" + hit[1].dump();
    }
    return shown;
  };
  struct Case {
    std::string terms;  // JSON text
    std::string expected;
  };
  const Case cases[] = {
      {"[]", ""},
      {"[[]]", ""},
      // Accents and case are folded away on both sides.
      {R"([["CAFÉ"]])", " 1@1.0 2@2.0"},
      // Two words are a phrase: next to each other, in that order.
      {R"([["clip it"]])", " 3@3.0"},
      // Operator words, quotes and brackets are only words.
      {R"([["OR"]])", " 2@2.0"},
      {R"j([["near"], ["\"quoted\""], ["(x)"], ["and not"]])j", " 5@5.0 | 5@5.0 | 5@5.0 |"},
      // A term without letters or digits asks nothing; nor does an empty one.
      {R"([["!!!", ""]])", ""},
      // A message matching several terms of a group comes once; two groups
      // that match the same message both list it.
      {R"([["clip", "clip it", "it"], ["now"]])", " 3@3.0 4@4.0 6@6.0 | 3@3.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(nlohmann::json::parse(c.terms)), c.expected) << c.terms;

  for (const char* terms : {R"(["clip"])", "[[1]]", R"("clip")", R"({"a": ["clip"]})"})
    EXPECT_TRUE(matches(nlohmann::json::parse(terms))
                    .starts_with("! invalid args `terms` for command `chat_matches`"))
        << terms;
}

TEST_F(ChatCommandsTest, OverviewBinsTheVodsLengthAndListsEvents) {
  const int64_t vod = library.add_vod("1");
  ChatMessage tip = said(250, "thanks", ChatKind::tip);
  tip.amount = 500;
  store(vod, {said(9.99, "a"), said(10, "b"), tip, said(-3, "before the start"),
              said(10, "gift", ChatKind::gift)});
  struct Case {
    double duration;
    uint64_t bins;
    std::string histogram;
  };
  const Case cases[] = {
      // Times before the start go to the first bin, at or after the end to the last.
      {100, 10, "[2,2,0,0,0,0,0,0,0,1]"},
      {100, 1, "[5]"},
      {100, 0, "[]"},
      {0, 3, "[0,0,0]"},
      {-5, 2, "[0,0]"},
  };
  for (const Case& c : cases) {
    const auto overview = nlohmann::json::parse(
        call("chat_overview", {{"vodId", vod}, {"duration", c.duration}, {"bins", c.bins}}));
    EXPECT_EQ(overview["histogram"].dump(), c.histogram) << c.duration << " " << c.bins;
    EXPECT_EQ(overview["count"], 5);
  }
  const auto most =
      nlohmann::json::parse(call("chat_overview", {{"vodId", vod}, {"duration", 100}, {"bins", 50000}}));
  EXPECT_EQ(most["histogram"].size(), 10000u);

  // Events: every kind but a plain message, by time; asked for unless false.
  const std::string events =
      R"([{"id":5,"time":10.0,"author":"ann","color":null,"parts":[{"type":"text","text":"gift"}],"kind":"gift",)"
      R"("amount":null},{"id":3,"time":250.0,"author":"ann","color":null,"parts":[{"type":"text","text":"thanks"}],)"
      R"("kind":"tip","amount":500.0}])";
  EXPECT_EQ(call("chat_overview", {{"vodId", vod}, {"duration", 100}, {"bins", 0}}),
            R"({"count":5,"histogram":[],"events":)" + events + "}");
  EXPECT_EQ(call("chat_overview", {{"vodId", vod}, {"duration", 100}, {"bins", 0}, {"events", nullptr}}),
            R"({"count":5,"histogram":[],"events":)" + events + "}");
  EXPECT_EQ(call("chat_overview", {{"vodId", vod}, {"duration", 100}, {"bins", 0}, {"events", false}}),
            R"({"count":5,"histogram":[],"events":null})");
  EXPECT_EQ(call("chat_overview", {{"vodId", 999}, {"duration", 100}, {"bins", 2}}),
            R"({"count":0,"histogram":[0,0],"events":[]})");
}

TEST_F(ChatCommandsTest, EmotesOncePerNameInByteOrder) {
  const int64_t vod = library.add_vod("1");
  store(
      vod,
      {message(1, {ChatPart::emote("kappa", "https://e/small"), ChatPart::text_part("and"),
                   ChatPart::emote("Kappa", "https://e/first")}),
       message(2, {ChatPart::emote("Kappa", "https://e/second"), ChatPart::emote("KEKW", "https://e/kekw")}),
       said(3, "Kappa typed as a word"), said(4, R"(a "emote" in quotes)")});
  store(library.add_vod("2"), {message(1, {ChatPart::emote("Other", "https://e/other")})});
  EXPECT_EQ(call("chat_emotes", {{"vodId", vod}}),
            R"([["KEKW","https://e/kekw"],["Kappa","https://e/first"],["kappa","https://e/small"]])");
  EXPECT_EQ(call("chat_emotes", {{"vodId", 999}}), "[]");
}

// Times that end, begin and straddle bins and whole seconds, before the
// start, past the end and far beyond it, for the answers built from the
// counts kept per second to be checked against the plain statements.
const std::vector<double>& awkward_times() {
  static const std::vector<double> times = {-1e300,
                                            -4503599627370497.0,
                                            -4503599627370496.0,
                                            -4503599627370495.5,
                                            -2.5,
                                            -1,
                                            -0.999,
                                            -0.5,
                                            0,
                                            0,
                                            0.3,
                                            0.7,
                                            0.999,
                                            1,
                                            2.5,
                                            3.29,
                                            3.3,
                                            3.31,
                                            9.99,
                                            10,
                                            10,
                                            36,
                                            77.7,
                                            99.999,
                                            100,
                                            250,
                                            4503599627370495.5,
                                            4503599627370496.0,
                                            9007199254740994.0,
                                            1e17,
                                            1e300};
  return times;
}

TEST_F(ChatCommandsTest, OverviewAndWindowTotalsAreThoseOfThePlainStatements) {
  const int64_t vod = library.add_vod("1");
  std::vector<ChatMessage> messages;
  for (double time : awkward_times()) messages.push_back(said(time, "m"));
  store(vod, messages);
  store(library.add_vod("2"), {said(3.3, "another vod"), said(0.5, "another vod")});

  const std::pair<double, uint64_t> bins[] = {{100, 10},  {100, 7},     {3.3, 3},  {0.7, 10000},  {1e-3, 5},
                                              {1e300, 4}, {7.77, 9999}, {1e17, 3}, {1e16, 10000}, {0.1, 1}};
  for (const auto& [duration, n] : bins) {
    std::vector<uint32_t> expected(n, 0);
    auto grouped = library.db().conn.prepare(
        "SELECT CAST(time * ?2 / ?3 AS INTEGER) AS bin, count(*) FROM chat WHERE vod_id = ?1 GROUP BY bin");
    ASSERT_TRUE(grouped);
    ASSERT_TRUE(grouped->bind_all(vod, static_cast<double>(n), duration));
    while (grouped->step().value_or(false))
      expected[std::clamp<int64_t>(grouped->column_int64(0), 0, static_cast<int64_t>(n) - 1)] +=
          static_cast<uint32_t>(grouped->column_int64(1));
    const auto overview = nlohmann::json::parse(
        call("chat_overview", {{"vodId", vod}, {"duration", duration}, {"bins", n}, {"events", false}}));
    EXPECT_EQ(overview["histogram"], nlohmann::json(expected)) << duration << " " << n;
    EXPECT_EQ(overview["count"], awkward_times().size());
  }

  // A cap of one: every total is counted apart.
  const std::pair<double, double> ranges[] = {
      {0.5, 2.5},   {-1e300, 1e300}, {-0.5, 0.5},  {-1, 0},    {0, 1},
      {3.29, 3.31}, {3.3, 3.300001}, {10, 10.5},   {-3, -2.5}, {4503599627370496.0, 2e300},
      {-2e300, -1}, {99.999, 1e17},  {1e17, 1e300}};
  for (const auto& [start, end] : ranges) {
    const int64_t expected = library.scalar(
        "SELECT count(*) FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3", vod, start, end);
    const auto window = nlohmann::json::parse(
        call("chat_windows", {{"vodId", vod}, {"ranges", {{start, end}}}, {"cap", 1}}))[0];
    EXPECT_EQ(window["total"], expected) << start << " " << end;
  }

  // Thousands of bins over a long chat, almost every second straddling two
  // of them, the awkward times among its messages and another VOD's between
  // them; then a message written by another program, whose block is read
  // from the messages until made again.
  const int64_t long_vod = library.add_vod("3");
  std::vector<ChatMessage> many;
  for (int k = 0; k < 4'000; ++k) many.push_back(said(k * 0.2625, "m"));
  store(long_vod, many);
  store(library.add_vod("4"), {said(12.5, "another vod")});
  store(long_vod, messages);
  const auto histograms_are_plain = [&](const std::string& step) {
    for (const auto& [duration, n] : {std::pair(1050.0, uint64_t{10'000}), std::pair(999.3, uint64_t{3'333}),
                                      std::pair(1e300, uint64_t{10'000}), std::pair(7.0, uint64_t{9'999})}) {
      std::vector<uint32_t> expected(n, 0);
      auto grouped = library.db().conn.prepare(
          "SELECT CAST(time * ?2 / ?3 AS INTEGER) AS bin, count(*) FROM chat WHERE vod_id = ?1 GROUP BY bin");
      ASSERT_TRUE(grouped && grouped->bind_all(long_vod, static_cast<double>(n), duration));
      while (grouped->step().value_or(false))
        expected[std::clamp<int64_t>(grouped->column_int64(0), 0, static_cast<int64_t>(n) - 1)] +=
            static_cast<uint32_t>(grouped->column_int64(1));
      const auto overview = nlohmann::json::parse(call(
          "chat_overview", {{"vodId", long_vod}, {"duration", duration}, {"bins", n}, {"events", false}}));
      EXPECT_EQ(overview["histogram"], nlohmann::json(expected)) << step << " " << duration << " " << n;
    }
  };
  histograms_are_plain("stored");
  library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 500.1, 'x', 'y', '[]')",
               long_vod);
  ASSERT_GT(library.scalar("SELECT count(*) FROM chat_time_blocks WHERE pairs IS NULL"), 0);
  histograms_are_plain("written by another program");
}

TEST_F(ChatCommandsTest, MatchesOfALongChatAreThoseOfThePlainSearch) {
  // Tens of thousands of messages, many at one time, and another VOD's
  // matching messages among the row ids, some sharing the VOD's blocks of
  // times and some filling blocks of their own; ids do not follow time.
  const int64_t vod = library.add_vod("1"), other = library.add_vod("2");
  std::vector<ChatMessage> late, early, others;
  for (int i = 0; i < 40'000; ++i) late.push_back(said(100 + (i % 7) * 0.5, i % 40 ? "lol ok" : "lol rare"));
  for (int i = 0; i < 30'000; ++i)
    early.push_back(said(i < 26'000 ? 3 : 50 + i * 0.001, i % 3 ? "ok" : "lol"));
  for (int i = 0; i < 3'000; ++i) others.push_back(said(i, "lol rare"));
  store(vod, late);
  store(other, others);
  store(vod, early);
  const std::vector<std::vector<std::string>> groups = {
      {"LOL"}, {"rare"}, {"ok lol", "rare"}, {"!!!"}, {"none"}};
  nlohmann::json expected = nlohmann::json::array();
  for (const auto& group : groups) {
    const auto hits = search_vod_chat(library.db(), vod, group).value();
    nlohmann::json list = nlohmann::json::array();
    for (const ChatHit& hit : hits) list.push_back({hit.id, hit.time});
    expected.push_back(std::move(list));
  }
  EXPECT_EQ(expected[0].size(), 50'000u);
  EXPECT_EQ(expected[1].size(), 1'000u);
  EXPECT_EQ(nlohmann::json::parse(call("chat_matches", {{"vodId", vod}, {"terms", groups}})), expected);
}

// The page asks for every layer again whenever one changes: layers changed
// one at a time, and asked again after the chat was written anew (the same
// row ids back, holding other words, or none), answer what the plain search
// finds for each.
TEST_F(ChatCommandsTest, MatchesOfLayersChangedOneAtATimeFollowTheChat) {
  const int64_t vod = library.add_vod("1");
  const auto write = [&](int form) {
    ASSERT_TRUE(clear_vod_chat(library.db(), vod));
    std::vector<ChatMessage> messages;
    for (int i = 0; form > 0 && i < 2'000; ++i)
      messages.push_back(
          said(i * 0.5, form == 1 ? (i % 2 ? "hello there" : "bye") : (i % 3 ? "bye there" : "hello again")));
    store(vod, messages);
  };
  struct Round {
    int form;  // the chat written anew before the ask (1 or 2), as it was (0), or emptied (-1)
    std::vector<std::vector<std::string>> layers;
  };
  const Round rounds[] = {
      {1, {{"hello"}, {"there"}, {"bye"}}},
      {0, {{"hello", "nowhere"}, {"there"}, {"bye"}}},
      {0, {{"hello", "nowhere"}, {"there", "again"}, {"bye"}}},
      {2, {{"hello", "nowhere"}, {"there", "again"}, {"bye"}}},
      {0, {{"hello"}, {"there", "again"}, {"bye"}, {"hello"}}},
      {1, {{"hello"}, {"there", "again"}, {"bye"}, {"hello"}}},
      {0, {{"hello"}, {"there"}, {"bye"}}},
      {-1, {{"hello"}, {"there"}, {"bye"}}},
  };
  for (size_t r = 0; r < std::size(rounds); ++r) {
    if (rounds[r].form != 0) write(rounds[r].form);
    nlohmann::json expected = nlohmann::json::array();
    for (const auto& layer : rounds[r].layers) {
      nlohmann::json list = nlohmann::json::array();
      const auto hits = search_vod_chat(library.db(), vod, layer).value();
      for (const ChatHit& hit : hits) list.push_back({hit.id, hit.time});
      expected.push_back(std::move(list));
    }
    EXPECT_EQ(nlohmann::json::parse(call("chat_matches", {{"vodId", vod}, {"terms", rounds[r].layers}})),
              expected)
        << "round " << r;
  }
}

TEST_F(ChatCommandsTest, MatchesAreWrittenAsTheJsonWriterWritesTheirTimes) {
  // Times whose shortest digits the writers lay out differently: fixed or
  // with an exponent, whole numbers, the ends of the reals' range.
  const std::vector<double> times = {-1.5,
                                     0,
                                     0.0001,
                                     0.00001,
                                     1e-7,
                                     0.1,
                                     1.0 / 3,
                                     100,
                                     36000.25,
                                     1e15,
                                     1e16,
                                     123456789012345.67,
                                     4503599627370496.0,
                                     1e300,
                                     -1e300,
                                     5e-324,
                                     -0.001};
  const int64_t vod = library.add_vod("1");
  std::vector<ChatMessage> messages;
  for (const double time : times) messages.push_back(said(time, "clip it"));
  for (int i = 0; i < 40; ++i) messages.push_back(said(i, "other"));
  messages.push_back(said(1e16, "rare"));
  messages.push_back(said(0.0001, "rare"));
  store(vod, messages);
  store(library.add_vod("2"), {said(1, "rare")});
  // Many matches are taken along the time index, few looked up by id.
  for (const std::vector<std::vector<std::string>>& groups :
       {std::vector<std::vector<std::string>>{{"clip"}, {"other"}},
        std::vector<std::vector<std::string>>{{"rare"}, {}, {"clip it", "nothing"}}}) {
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    for (const auto& group : groups) {
      const auto hits = search_vod_chat(library.db(), vod, group).value();
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const ChatHit& hit : hits) list.push_back({hit.id, hit.time});
      expected.push_back(std::move(list));
    }
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, nullptr, nullptr});
    const Answer got = testing::dispatched_answer(
        dispatcher, "chat_matches",
        nlohmann::json::parse(nlohmann::json{{"vodId", vod}, {"terms", groups}}.dump()));
    ASSERT_EQ(got.kind, Answer::Kind::json) << got.bytes;
    EXPECT_EQ(got.bytes, expected.dump());
    EXPECT_NE(got.bytes.find(",0.0001]"), std::string::npos) << got.bytes;
    EXPECT_NE(got.bytes.find(",1e+16]"), std::string::npos) << got.bytes;
  }
}

TEST_F(ChatCommandsTest, AWindowHoldsTenThousandMessagesAtMostAndCountsThemAll) {
  const int64_t vod = library.add_vod("1");
  std::vector<ChatMessage> messages;
  for (int i = 0; i < 10'005; ++i) messages.push_back(said(i * 0.01, "m"));
  store(vod, messages);
  for (const uint64_t cap : {uint64_t{1'000'000}, UINT64_MAX}) {
    const auto window = nlohmann::json::parse(
        call("chat_windows", {{"vodId", vod}, {"ranges", {{0, 1000}, {99, 99.05}}}, {"cap", cap}}));
    EXPECT_EQ(window[0]["messages"].size(), 10'000u) << cap;
    EXPECT_EQ(window[0]["messages"].back()["id"], 10'000) << cap;
    EXPECT_EQ(window[0]["total"], 10'005) << cap;
    EXPECT_EQ(window[1]["messages"].size(), 5u) << cap;
    EXPECT_EQ(window[1]["total"], 5) << cap;
  }
  // The windows of one call hold 20,000 messages in all, the earlier first;
  // a later window still counts every message.
  const auto windows = nlohmann::json::parse(call(
      "chat_windows", {{"vodId", vod}, {"ranges", {{0, 1000}, {0, 1000}, {0, 1000}}}, {"cap", 1'000'000}}));
  EXPECT_EQ(windows[0]["messages"].size(), 10'000u);
  EXPECT_EQ(windows[1]["messages"].size(), 10'000u);
  EXPECT_EQ(windows[2]["messages"].size(), 0u);
  for (const auto& window : windows) EXPECT_EQ(window["total"], 10'005);
}

// An edit's window is the first messages of its timeline, so a piece whose
// messages pass the window's limit leaves no room for a later piece's.
TEST_F(ChatCommandsTest, AnEditsFullWindowHoldsItsTimelinesFirstMessages) {
  const int64_t many = library.add_vod("many");
  const int64_t later = library.add_vod("later");
  std::vector<ChatMessage> messages;
  for (int i = 0; i < 10'005; ++i) messages.push_back(said(i * 0.01, "m"));
  store(many, messages);
  store(later, {said(1, "later")});
  const int64_t edit = library.new_edit();
  library.piece(edit, many, 0, 200, 0);
  library.piece(edit, later, 0, 10, 1);
  for (const uint64_t cap : {uint64_t{10'001}, uint64_t{1'000'000}, UINT64_MAX}) {
    const auto window = nlohmann::json::parse(
        call("edit_chat_windows", {{"id", edit}, {"ranges", {{0, 210}}}, {"cap", cap}}));
    EXPECT_EQ(window[0]["messages"].size(), 10'000u) << cap;
    EXPECT_EQ(window[0]["messages"].back()["id"], 10'000) << cap;
    EXPECT_EQ(window[0]["total"], 10'006) << cap;
  }
  const auto windows = nlohmann::json::parse(
      call("edit_chat_windows", {{"id", edit}, {"ranges", {{0, 210}, {50, 210}, {0, 210}}}, {"cap", 9'000}}));
  EXPECT_EQ(windows[0]["messages"].size(), 9'000u);
  EXPECT_EQ(windows[1]["messages"].size(), 5'006u);  // from 50 s on, and the later piece's
  EXPECT_EQ(windows[1]["messages"][0]["id"], 5'001);
  EXPECT_EQ(windows[2]["messages"].size(), 20'000u - 9'000 - 5'006);
  EXPECT_EQ(windows[2]["total"], 10'006);
}

// The overview and the emotes as the plain statements give them.
std::string plain_overview(testing::ModelLibrary& library, int64_t vod) {
  ChatOverview overview;
  overview.count = static_cast<uint32_t>(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", vod));
  overview.histogram.assign(4, 0);
  auto grouped = library.db().conn.prepare(
      "SELECT CAST(time * 4.0 / 40.0 AS INTEGER) AS bin, count(*) FROM chat WHERE vod_id = ?1 GROUP BY bin");
  EXPECT_TRUE(grouped->bind_all(vod));
  while (grouped->step().value_or(false))
    overview.histogram[std::clamp<int64_t>(grouped->column_int64(0), 0, 3)] +=
        static_cast<uint32_t>(grouped->column_int64(1));
  overview.events = list_chat_events(library.db(), vod).value();
  return chat_overview_json(overview).dump();
}

std::string plain_emotes(testing::ModelLibrary& library, int64_t vod) {
  auto rows = library.db().conn.prepare(
      R"(SELECT parts FROM chat WHERE vod_id = ?1 AND parts LIKE '%"emote"%' ORDER BY id)");
  EXPECT_TRUE(rows->bind_all(vod));
  std::map<std::string, std::string> first_url;
  while (rows->step().value_or(false)) {
    const std::vector<ChatPart> parts = chat_parts_from_json(rows->column_text(0)).value();
    for (const ChatPart& part : parts)
      if (part.type == ChatPart::Type::emote) first_url.try_emplace(part.name, part.url);
  }
  return chat_emotes_json({first_url.begin(), first_url.end()}).dump();
}

TEST_F(ChatCommandsTest, OverviewAndEmotesFollowEveryWriteOfTheChat) {
  const int64_t vod = library.add_vod("1"), other = library.add_vod("2");
  const auto kappa = ChatPart::emote("Kappa", "https://e/kappa");
  const auto check = [&](const std::string& step) {
    for (const int64_t id : {vod, other}) {
      EXPECT_EQ(call("chat_overview", {{"vodId", id}, {"duration", 40}, {"bins", 4}}),
                plain_overview(library, id))
          << step;
      EXPECT_EQ(call("chat_emotes", {{"vodId", id}}), plain_emotes(library, id)) << step;
    }
  };
  check("nothing stored");
  // Ids 1..6, and 7 in the other VOD.
  store(vod,
        {message(1, {kappa, ChatPart::text_part(" twice "), kappa}),
         message(12.5, {ChatPart::emote("Pog", "https://e/pog-a")}),
         message(13, {ChatPart::emote("Pog", "https://e/pog-b"), ChatPart::emote("LUL", "https://e/lul")}),
         said(22, "sub", ChatKind::sub), message(35, {kappa}), said(39.99, R"(a "emote" in words)")});
  store(other, {message(5, {ChatPart::emote("Pog", "https://e/pog-b")})});
  check("stored");
  // Pog's first address goes with its message; then the other is its only one.
  LockedLibrary writer(library.open_again());
  ChatStore chat{vod, handle_of(writer), {}, {}};
  ASSERT_TRUE(delete_chat_range(chat, 12, 12.9));
  check("first Pog deleted");
  ASSERT_TRUE(demote_chat_events(chat, {4}));
  check("sub demoted");
  ASSERT_TRUE(delete_chat_range(chat, 0, 36));
  check("most deleted");
  ASSERT_TRUE(delete_vod_chat(chat));
  check("all deleted");
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat_seconds WHERE vod_id = ?1", vod), 0);
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat_emotes WHERE vod_id = ?1", vod), 0);
  library.exec("DELETE FROM vods WHERE id = ?1", other);
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat_seconds") +
                library.scalar("SELECT count(*) FROM chat_emotes"),
            0);
}

// Random chat over three VODs and random writes through the library's
// writers, a rolled-back one among them; after each, every view of every VOD
// is the one the plain statements give, and the counts per second are a
// fresh count of the stored messages.
TEST_F(ChatCommandsTest, EveryViewFollowsRandomWritesAsThePlainStatementsDo) {
  const std::vector<int64_t> vods = {library.add_vod("1"), library.add_vod("2"), library.add_vod("3")};
  LockedLibrary writer(library.open_again());
  std::mt19937 random(65);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Times on and beside the bins' edges (10 s apart), before the start and after the end.
  const double times[] = {-3,    -0.5, 0,    0.25, 9.999999, 10, 10.000001, 15.5,
                          19.75, 20,   29.5, 30,   39.99,    40, 45};
  const std::vector<ChatPart> parts[] = {
      {ChatPart::text_part("w0 w1")},
      {ChatPart::text_part("w2"), ChatPart::emote("Kappa", "https://e/kappa")},
      {ChatPart::emote("Pog", "https://e/pog-a"), ChatPart::emote("Pog", "https://e/pog-a")},
      {ChatPart::emote("LUL", "https://e/lul"), ChatPart::text_part("w1")},
      {ChatPart::text_part(R"(w3 "emote")")},
      {ChatPart::text_part("w1 w2")},
      // Rare, as a name with a second address makes the emotes be read from the messages.
      {ChatPart::emote("Pog", "https://e/pog-b")},
  };
  const ChatKind kinds[] = {ChatKind::message, ChatKind::message, ChatKind::sub, ChatKind::tip};
  const auto random_messages = [&] {
    std::vector<ChatMessage> messages;
    for (int n = 1 + pick(12); n > 0; --n)
      messages.push_back(message(times[pick(std::size(times))],
                                 parts[pick(pick(8) ? std::size(parts) - 1 : std::size(parts))],
                                 kinds[pick(4)]));
    return messages;
  };
  const std::vector<std::vector<std::string>> groups = {{"w0"}, {"w1", "w3"}, {"w2 kappa"}};
  const auto check = [&](const std::string& step) {
    EXPECT_EQ(library.scalar("SELECT count(*) FROM (SELECT vod_id, CAST(time AS INTEGER) AS second, count(*) "
                             "AS messages FROM chat GROUP BY 1, 2 EXCEPT SELECT * FROM chat_seconds)") +
                  library.scalar("SELECT count(*) FROM (SELECT * FROM chat_seconds EXCEPT SELECT vod_id, "
                                 "CAST(time AS INTEGER), count(*) FROM chat GROUP BY 1, 2)"),
              0)
        << step;
    for (const int64_t vod : vods) {
      EXPECT_EQ(call("chat_overview", {{"vodId", vod}, {"duration", 40}, {"bins", 4}}),
                plain_overview(library, vod))
          << step << " vod " << vod;
      EXPECT_EQ(call("chat_emotes", {{"vodId", vod}}), plain_emotes(library, vod)) << step << " vod " << vod;
      nlohmann::json expected = nlohmann::json::array();
      for (const auto& group : groups) {
        nlohmann::json list = nlohmann::json::array();
        const auto hits = search_vod_chat(library.db(), vod, group).value();
        for (const ChatHit& hit : hits) list.push_back({hit.id, hit.time});
        expected.push_back(std::move(list));
      }
      EXPECT_EQ(nlohmann::json::parse(call("chat_matches", {{"vodId", vod}, {"terms", groups}})), expected)
          << step << " vod " << vod;
      const std::pair<double, double> ranges[] = {{-10, 100}, {0, 10}, {9.999999, 20}, {10.000001, 39.99}};
      const auto got =
          nlohmann::json::parse(call("chat_windows", {{"vodId", vod}, {"ranges", ranges}, {"cap", 3}}));
      for (size_t r = 0; r < std::size(ranges); ++r) {
        const auto [start, end] = ranges[r];
        EXPECT_EQ(got[r]["total"],
                  library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3",
                                 vod, start, end))
            << step << " vod " << vod << " range " << r;
        nlohmann::json ids = nlohmann::json::array();
        for (const auto& line : got[r]["messages"]) ids.push_back(line["id"]);
        nlohmann::json plain_ids = nlohmann::json::array();
        for (int64_t i = 0; i < 3; ++i) {
          const int64_t id = library.scalar(
              "SELECT id FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3 ORDER BY time, id LIMIT 1 "
              "OFFSET ?4",
              vod, start, end, i);
          if (id != 0) plain_ids.push_back(id);
        }
        EXPECT_EQ(ids, plain_ids) << step << " vod " << vod << " range " << r;
      }
    }
  };
  for (int round = 0; round < 60; ++round) {
    const int64_t vod = vods[static_cast<size_t>(pick(3))];
    ChatStore chat{vod, handle_of(writer), {}, {}};
    std::string step = "round " + std::to_string(round) + ": ";
    switch (pick(6)) {
      case 0:
      case 1:
        step += "insert";
        store(vod, random_messages());
        break;
      case 2: {
        const double a = times[pick(std::size(times))], b = times[pick(std::size(times))];
        step += "delete range";
        ASSERT_TRUE(delete_chat_range(chat, std::min(a, b), std::max(a, b)));
        break;
      }
      case 3: {
        step += "demote";
        std::vector<int64_t> ids;
        const auto subs = list_chat_by_kind(chat, ChatKind::sub).value();
        for (const auto& [id, line] : subs)
          if (pick(2)) ids.push_back(id);
        ASSERT_TRUE(demote_chat_events(chat, ids));
        break;
      }
      case 4:
        step += "rolled back";
        library.exec("BEGIN");
        store(vod, random_messages());
        ASSERT_TRUE(clear_vod_chat(library.db(), vods[0]));
        library.exec("ROLLBACK");
        break;
      default:
        step += pick(2) ? "delete all" : "clear";
        if (step.ends_with("all"))
          ASSERT_TRUE(delete_vod_chat(chat));
        else
          ASSERT_TRUE(clear_vod_chat(library.db(), vod));
        break;
    }
    check(step);
    if (HasFailure()) return;
  }
}

// Another program's writes of the chat, as plain statements (none of the
// program's writers, which make emptied time blocks again): messages moved
// onto another VOD's message with REPLACE (on an update and on an insert,
// with the recursive triggers off and on), ids shifted onto each other, a
// move that IGNORE or FAIL leaves undone, messages given to another VOD, new
// times, ids, texts and parts. After each, every view of every VOD is what
// the messages themselves hold, the full-text index is the one its content
// gives, and so are the time blocks and the counts per second.
TEST_F(ChatCommandsTest, EveryViewFollowsAnotherProgramsWritesAsTheMessagesHoldThem) {
  const std::vector<int64_t> vods = {library.add_vod("1"), library.add_vod("2"), library.add_vod("3")};
  const std::vector<std::string> words = {"alpha", "bravo", "charlie", "delta", "echo", "golf"};
  const auto kappa = ChatPart::emote("Kappa", "https://e/kappa");
  const auto pog = ChatPart::emote("Pog", "https://e/pog");
  // Ids 1..6 in the first VOD, 7..10 in the second, 11 and 12 in the third.
  store(vods[0],
        {said(1, "alpha bravo"), message(5.5, {ChatPart::text_part("bravo"), kappa}), said(12, "charlie"),
         said(12.75, "alpha delta", ChatKind::sub), message(20, {pog}), said(33, "echo")});
  store(vods[1], {said(2, "delta"), message(9.99, {ChatPart::text_part("golf "), kappa}),
                  said(21, "alpha echo"), said(38, "bravo bravo")});
  store(vods[2], {said(0.5, "golf"), message(30, {pog, ChatPart::text_part(" charlie")})});

  const std::vector<std::vector<std::string>> groups = [&] {
    std::vector<std::vector<std::string>> each;
    for (const std::string& word : words) each.push_back({word});
    return each;
  }();
  // Each group's matches from the messages' own words.
  const auto matches_of_rows = [&](int64_t vod) {
    std::vector<std::vector<ChatHit>> expected(words.size());
    auto rows = library.conn().prepare("SELECT id, time, text FROM chat WHERE vod_id = ?1 ORDER BY time, id");
    EXPECT_TRUE(rows && rows->bind_all(vod));
    while (rows->step().value_or(false)) {
      const std::vector<std::string> folded = fold_text(rows->column_text(2));
      for (size_t w = 0; w < words.size(); ++w)
        if (std::ranges::find(folded, words[w]) != folded.end())
          expected[w].push_back({rows->column_int64(0), rows->column_double(1)});
    }
    return chat_matches_json_text(expected);
  };
  const auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_TRUE(library.conn().execute("INSERT INTO chat_fts (chat_fts, rank) VALUES ('integrity-check', 1)"))
        << "the full-text index differs from the messages";
    const testing::ChatTimeBlocksState blocks = testing::chat_time_blocks_state(library.conn());
    EXPECT_EQ(blocks.stored, blocks.messages);
    EXPECT_EQ(blocks.read_back, blocks.all_messages);
    EXPECT_EQ(library.scalar("SELECT count(*) FROM (SELECT vod_id, CAST(time AS INTEGER) AS second, count(*) "
                             "AS messages FROM chat GROUP BY 1, 2 EXCEPT SELECT * FROM chat_seconds)") +
                  library.scalar("SELECT count(*) FROM (SELECT * FROM chat_seconds EXCEPT SELECT vod_id, "
                                 "CAST(time AS INTEGER), count(*) FROM chat GROUP BY 1, 2)"),
              0);
    for (const int64_t vod : vods) {
      SCOPED_TRACE("VOD " + std::to_string(vod));
      EXPECT_EQ(call("chat_matches", {{"vodId", vod}, {"terms", groups}}), matches_of_rows(vod));
      EXPECT_EQ(call("chat_overview", {{"vodId", vod}, {"duration", 40}, {"bins", 4}}),
                plain_overview(library, vod));
      EXPECT_EQ(call("chat_emotes", {{"vodId", vod}}), plain_emotes(library, vod));
      EXPECT_EQ(call("chat_windows", {{"vodId", vod}, {"ranges", {{0, 10}, {10, 40}}}, {"cap", 0}}),
                "[{\"messages\":[],\"total\":" +
                    std::to_string(library.scalar(
                        "SELECT count(*) FROM chat WHERE vod_id = ?1 AND time >= 0 AND time < 10", vod)) +
                    "},{\"messages\":[],\"total\":" +
                    std::to_string(library.scalar(
                        "SELECT count(*) FROM chat WHERE vod_id = ?1 AND time >= 10 AND time < 40", vod)) +
                    "}]");
    }
  };
  check("as stored");

  struct Write {
    const char* what;
    std::vector<std::string> statements;
    bool refused = false;  // by the table's own constraint
  };
  const std::vector<Write> writes = {
      {"a message moved onto another VOD's message", {"UPDATE OR REPLACE chat SET id = 8 WHERE id = 2"}},
      {"a message written over another VOD's message",
       {R"(INSERT OR REPLACE INTO chat (id, vod_id, time, author, text, parts) VALUES (11, 1, 25.5, 'x', 'golf alpha', '[{"type":"text","text":"golf alpha"}]'))"}},
      {"a move that IGNORE leaves undone", {"UPDATE OR IGNORE chat SET id = 3 WHERE id = 9"}},
      {"a move that FAIL leaves undone", {"UPDATE OR FAIL chat SET id = 1 WHERE id = 4"}, true},
      {"the program's next message after them", {}},
      {"a message moved onto another with the recursive triggers on",
       {"PRAGMA recursive_triggers = 1", "UPDATE OR REPLACE chat SET id = 12 WHERE id = 10",
        "PRAGMA recursive_triggers = 0"}},
      {"ids shifted onto each other", {"UPDATE OR REPLACE chat SET id = id + 1 WHERE vod_id = 1 AND id < 6"}},
      {"messages given to another VOD", {"UPDATE chat SET vod_id = 3 WHERE id IN (5, 7)"}},
      {"new times",
       {"UPDATE chat SET time = time + 10.25 WHERE vod_id = 3", "UPDATE chat SET time = 39 WHERE id = 1"}},
      {"new ids far away", {"UPDATE chat SET id = id + 5000 WHERE vod_id = 2"}},
      {"new texts", {"UPDATE chat SET text = 'delta golf' WHERE id IN (3, 6)"}},
      {"new parts",
       {R"(UPDATE chat SET parts = '[{"type":"emote","name":"Pog","url":"https://e/pog"}]' WHERE id = 6)",
        R"(UPDATE chat SET parts = '[{"type":"text","text":"x"}]' WHERE parts LIKE '%Kappa%')"}},
      {"a message written over one of its own VOD",
       {"INSERT OR REPLACE INTO chat (id, vod_id, time, author, text, parts) SELECT id, vod_id, time + 1, "
        "author, 'echo', parts FROM chat WHERE id = 6"}},
  };
  for (const Write& write : writes) {
    for (const std::string& statement : write.statements) {
      const auto ran = library.conn().execute(statement);
      EXPECT_EQ(ran.has_value(), !write.refused) << write.what << ": " << statement;
    }
    if (write.statements.empty()) store(vods[0], {said(3, "bravo charlie")});
    check(write.what);
    if (HasFailure()) return;
  }
}

TEST_F(ChatCommandsTest, EmotesFailOnPartsThatDontReadUntilTheyGo) {
  const int64_t vod = library.add_vod("1");
  store(vod, {message(1, {ChatPart::emote("Kappa", "https://e/kappa")})});
  // Parts that mention an emote but aren't parts; stored only from outside.
  for (const char* parts : {R"(not "emote" parts)", R"([{"type":"emote","name":"Kappa"}])",
                            R"([{"type":"emote","name":"Kappa","url":"u"},7])", R"({"type":"emote"})",
                            R"([{"type":"sticker","name":"emote","url":"u"}])"}) {
    library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 2, 'ann', 'x', ?2)", vod,
                 std::string(parts));
    EXPECT_TRUE(call("chat_emotes", {{"vodId", vod}}).starts_with("! ")) << parts;
    library.exec("DELETE FROM chat WHERE vod_id = ?1 AND time = 2", vod);
    EXPECT_EQ(call("chat_emotes", {{"vodId", vod}}), R"([["Kappa","https://e/kappa"]])") << parts;
  }
}

class EditChatTest : public ChatCommandsTest {
 protected:
  void SetUp() override {
    ChatCommandsTest::SetUp();
    const int64_t a = library.add_vod("a");
    const int64_t b = library.add_vod("b");
    const int64_t quiet = library.add_vod("quiet");
    library.exec("UPDATE vods SET platform = 'kick' WHERE id = ?1", b);
    // Ids 1..5 in VOD a, 6 and 7 in VOD b.
    store(a, {said(1, "a1"), said(5, "a5"), said(5.5, "sub", ChatKind::sub), said(12, "struck"),
              said(20, "a20")});
    store(b, {said(100, "b100"), said(101, "b101")});
    edit = library.new_edit();
    // Edit time: a 0..10 and 15..30 (10..15 struck) at 0..25; the quiet VOD
    // at 25..35; b 99..102 at 35..38; a 4..6 again at 38..40; a stretch of
    // 0.03 s that plays nothing; b 100..100.5 at 40..40.5.
    library.piece(edit, a, 0, 30, 0, std::nullopt, "[[7056000000,10584000000]]");
    library.piece(edit, quiet, 0, 10, 1);
    library.piece(edit, b, 99, 102, 2);
    library.piece(edit, a, 4, 6, 3);
    library.piece(edit, a, 50, 50.03, 4);
    library.piece(edit, b, 100, 100.5, 5);
  }

  int64_t edit = 0;
};

TEST_F(EditChatTest, WindowsMapTheEditsRangesThroughItsPieces) {
  struct Case {
    nlohmann::json ranges;
    uint64_t cap;
    std::string expected;
  };
  const Case cases[] = {
      {nlohmann::json::array(), 5, ""},
      // Each message once at its first place, but counted in every piece
      // that plays it; after the struck stretch times are 5 s earlier.
      {{{0, 40.5}}, 100, "1.0#1@twitch 5.0#2@twitch 5.5#3@twitch 15.0#5@twitch 36.0#6@kick 37.0#7@kick /9"},
      {{{0, 40.5}}, 2, "1.0#1@twitch 5.0#2@twitch /9"},
      {{{0, 40.5}}, 0, "/9"},
      // Across pieces of two VODs, each with its platform.
      {{{8, 36.5}}, 10, "15.0#5@twitch 36.0#6@kick /2"},
      // The struck message never shows; the quiet VOD's piece holds nothing
      // but keeps its time; the short stretch moves nothing after it.
      {{{9, 11}, {25, 35}, {40, 40.5}}, 10, "/0 | /0 | 40.0#6@kick /1"},
      {{{50, 60}, {6, 1}}, 10, "/0 | /0"},
      {{{0, 6}, {0, 6}},
       10,
       "1.0#1@twitch 5.0#2@twitch 5.5#3@twitch /3 | 1.0#1@twitch 5.0#2@twitch 5.5#3@twitch /3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(windows("edit_chat_windows", {{"id", edit}, {"ranges", c.ranges}, {"cap", c.cap}}), c.expected)
        << c.ranges << " cap " << c.cap;
  // An id that names no edit plays nothing.
  EXPECT_EQ(windows("edit_chat_windows", {{"id", 999}, {"ranges", {{0, 10}}}, {"cap", 5}}), "/0");
}

// The windows of a generated edit beside the placings of its messages
// listed one by one: every piece's kept stretches laid end to end, each
// message of a stretch at its place on the timeline. Times sit on a quarter-
// second grid, so both sides add up exactly. The edit plays some moments
// twice, has quiet pieces and struck stretches, and the ranges are narrow,
// wide, whole, empty, reversed and past the end, with caps from none to more
// than a window holds.
TEST_F(ChatCommandsTest, AnEditsWindowsListAndCountEveryPlacingOfItsMessages) {
  std::mt19937 random(63);
  const auto quarter = [&](int most) { return static_cast<double>(random() % (most * 4 + 1)) / 4; };
  struct Message {
    int64_t id;
    double time;
  };
  std::map<int64_t, std::vector<Message>> chat;
  std::map<int64_t, std::string> platforms;
  std::vector<int64_t> vods;
  for (const char* name : {"a", "b", "quiet"}) {
    const int64_t vod = library.add_vod(name);
    vods.push_back(vod);
    platforms[vod] = std::string(name) == "b" ? "kick" : "twitch";
    library.exec("UPDATE vods SET platform = ?1 WHERE id = ?2", platforms[vod], vod);
    if (std::string(name) == "quiet") continue;
    std::vector<ChatMessage> messages;
    for (int i = 0; i < 300; ++i) messages.push_back(said(quarter(100), "m"));
    const auto ids = store(vod, messages);
    for (size_t i = 0; i < ids.size(); ++i) chat[vod].push_back({ids[i], messages[i].time});
    std::ranges::sort(chat[vod], [](const Message& x, const Message& y) {
      return std::pair(x.time, x.id) < std::pair(y.time, y.id);
    });
  }

  // Each piece [start, end) with [cut, cut + 2) struck when `cut` is
  // inside it: two stretches, else one.
  struct Stretch {
    int64_t vod;
    double start, end, offset;
  };
  std::vector<Stretch> stretches;
  const int64_t edit = library.new_edit();
  double offset = 0;
  for (int position = 0; position < 40; ++position) {
    const int64_t vod = vods[random() % vods.size()];
    const double start = quarter(90);
    const double end = start + 1 + quarter(9);
    const bool struck = random() % 2 == 0 && end - start >= 5;
    const double cut = start + 2;
    library.piece(edit, vod, start, end, position, std::nullopt,
                  struck ? "[[" + std::to_string(flicks_from_seconds(cut)) + "," +
                               std::to_string(flicks_from_seconds(cut + 2)) + "]]"
                         : "[]");
    for (const auto& [from, to] : struck
                                      ? std::vector<std::pair<double, double>>{{start, cut}, {cut + 2, end}}
                                      : std::vector<std::pair<double, double>>{{start, end}}) {
      stretches.push_back({vod, from, to, offset});
      offset += to - from;
    }
  }
  const double length = offset;

  std::vector<std::pair<double, double>> ranges = {{0, length}, {-5, length + 5}, {length, length + 10},
                                                   {10, 10},    {20, 5},          {0, 1e9}};
  for (int i = 0; i < 150; ++i) {
    const double start = quarter(static_cast<int>(length) + 5) - 2;
    const double width = i % 3 == 0 ? quarter(static_cast<int>(length)) : quarter(6);
    ranges.emplace_back(start, start + width);
  }
  nlohmann::json asked = nlohmann::json::array();
  for (const auto& [start, end] : ranges) asked.push_back({start, end});

  for (const uint64_t cap : {uint64_t{0}, uint64_t{1}, uint64_t{7}, uint64_t{60}, uint64_t{1'000'000}}) {
    std::string expected;
    for (const auto& [range_start, range_end] : ranges) {
      if (!expected.empty()) expected += " | ";
      std::set<int64_t> listed;
      uint64_t shown = 0, total = 0;
      for (const Stretch& stretch : stretches) {
        for (const Message& message : chat[stretch.vod]) {
          if (message.time < stretch.start || message.time >= stretch.end) continue;
          const double at = stretch.offset + (message.time - stretch.start);
          if (at < range_start || at >= range_end) continue;
          ++total;
          if (shown == cap || !listed.insert(message.id).second) continue;
          ++shown;
          expected += nlohmann::json(at).dump() + "#" + std::to_string(message.id) + "@" +
                      platforms[stretch.vod] + " ";
        }
      }
      expected += "/" + std::to_string(total);
    }
    EXPECT_EQ(windows("edit_chat_windows", {{"id", edit}, {"ranges", asked}, {"cap", cap}}), expected)
        << "cap " << cap;
  }
}

TEST_F(EditChatTest, OverviewCountsWhatPlaysOnTheEditsTimeline) {
  struct Case {
    double duration;
    uint64_t bins;
    std::string histogram;
  };
  const Case cases[] = {
      // 10 s bins; the message at exactly 40 s lands in the last.
      {40, 4, "[3,1,0,5]"},
      {40, 0, "[]"},
      {0, 2, "[0,0]"},
      {-1, 1, "[0]"},
  };
  for (const Case& c : cases) {
    const auto overview = nlohmann::json::parse(
        call("edit_chat_overview", {{"id", edit}, {"duration", c.duration}, {"bins", c.bins}}));
    EXPECT_EQ(overview["histogram"].dump(), c.histogram) << c.duration << " " << c.bins;
    EXPECT_EQ(overview["count"], 9);  // once for every piece that plays a message
  }
  const auto most =
      nlohmann::json::parse(call("edit_chat_overview", {{"id", edit}, {"duration", 40}, {"bins", 20000}}));
  EXPECT_EQ(most["histogram"].size(), 10000u);

  // The sub plays twice, so it is listed twice, at both edit times.
  const auto overview =
      nlohmann::json::parse(call("edit_chat_overview", {{"id", edit}, {"duration", 40}, {"bins", 1}}));
  ASSERT_EQ(overview["events"].size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(overview["events"][i]["id"], 3);
    EXPECT_EQ(overview["events"][i]["platform"], "twitch");
  }
  EXPECT_EQ(overview["events"][0]["time"], 5.5);
  EXPECT_EQ(overview["events"][1]["time"], 39.5);
  EXPECT_EQ(call("edit_chat_overview", {{"id", edit}, {"duration", 40}, {"bins", 1}, {"events", false}}),
            R"({"count":9,"histogram":[9],"events":null})");
  EXPECT_EQ(call("edit_chat_overview", {{"id", 999}, {"duration", 40}, {"bins", 2}}),
            R"({"count":0,"histogram":[0,0],"events":[]})");
}

TEST_F(ChatCommandsTest, TimelineIsKeptInTheLayersFile) {
  const auto path = home / "layers.json";
  const std::string defaults = call("get_timeline", nlohmann::json::object());
  EXPECT_TRUE(defaults.starts_with(R"({"layers":[{"id":"laughter","name":"Laughter","color":"#f59e0b",)"))
      << defaults;
  EXPECT_FALSE(std::filesystem::exists(path));

  EXPECT_EQ(call("set_timeline", {{"timeline", {{"layers", nlohmann::json::array()}}}}), "null");
  EXPECT_EQ(testing::read_file(path),
            "{\n  \"layers\": [],\n  \"events\": [],\n  \"marks\": {\n    \"user\": true,\n    \"imported\": "
            "true\n  }\n}");
  const nlohmann::json chosen = {
      {"layers",
       {{{"id", "x"}, {"name", "X"}, {"color", "#123456"}, {"terms", {{{"text", "a"}}}}, {"visible", true}}}},
      {"events", {"tip"}},
      {"marks", {{"imported", false}}}};
  EXPECT_EQ(call("set_timeline", {{"timeline", chosen}}), "null");
  const std::string kept =
      R"({"layers":[{"id":"x","name":"X","color":"#123456","terms":[{"text":"a","emote":null}],"visible":true,)"
      R"("channel":null}],"events":["tip"],"marks":{"user":true,"imported":false}})";
  EXPECT_EQ(call("get_timeline", nlohmann::json::object()), kept);

  // A record that does not read is refused before anything is written.
  for (const nlohmann::json& timeline :
       {nlohmann::json::object(),
        nlohmann::json{{"layers", nlohmann::json::array()}, {"events", {"raid"}}}}) {
    const std::string refused = call("set_timeline", {{"timeline", timeline}});
    EXPECT_TRUE(refused.starts_with("! invalid args `timeline` for command `set_timeline`")) << refused;
  }
  EXPECT_EQ(call("set_timeline", nlohmann::json::object()).rfind("! invalid args `timeline`", 0), 0u);
  EXPECT_EQ(call("get_timeline", nlohmann::json::object()), kept);

  // A save that fails answers what failed and why in words of ours; the
  // file before it stays.
  std::filesystem::create_directory(home / "layers.tmp");
  EXPECT_EQ(call("set_timeline", {{"timeline", {{"layers", nlohmann::json::array()}}}}),
            "! The timeline layers couldn't be saved: it's a folder");
  EXPECT_EQ(call("get_timeline", nlohmann::json::object()), kept);
  std::filesystem::remove(home / "layers.tmp");
  // A link in the temporary file's place is never followed.
  std::filesystem::create_symlink("/dev/full", home / "layers.tmp");
  EXPECT_EQ(call("set_timeline", {{"timeline", {{"layers", nlohmann::json::array()}}}}),
            "! The timeline layers couldn't be saved: its links lead round in a circle");
  EXPECT_EQ(call("get_timeline", nlohmann::json::object()), kept);
}

// Word emotes and emote pictures through the dispatcher, with the library
// root in a folder of the test's and the sites on a loopback stand-in.
class EmoteCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryPaths paths;
    paths.root = root.path();
    state.manage(
        std::make_shared<CoreState>(paths, library.open_again(), library.open_again(), library.open_again()));
    state.manage(std::make_shared<EmotePictureFetches>());
    state.manage(std::make_shared<WordEmoteFetches>());
    register_chat_commands(registry);
    sites.add_twitch_owner("42", "77");
    sites.add_answer(
        "/7tv/v3/users/twitch/77",
        testing::FixtureResponse::text(
            R"({"emote_set":{"emotes":[{"name":"HatParty","flags":1,"data":{"host":{"url":"//cdn.7tv.app/emote/hat"}}}]}})"));
    sites.add_answer("/7tv/v3/emote-sets/global", testing::FixtureResponse::text(R"({"emotes":[]})"));
  }

  int64_t add(const std::string& platform, const std::string& platform_id) {
    VodInfo info = testing::sample_vod_info(platform_id, 100.0);
    info.platform = platform;
    return insert_vod(info, library.db()).value();
  }
  // The answer as the page reads it: a JSON answer's value parsed from the
  // text the channel sends.
  Answer answer(const std::string& name, const nlohmann::json& args) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, nullptr, nullptr});
    Answer got = testing::dispatched_answer(dispatcher, name, nlohmann::json::parse(args.dump()));
    if (got.kind == Answer::Kind::json) got.value = nlohmann::ordered_json::parse(got.bytes);
    return got;
  }
  std::string call(const std::string& name, const nlohmann::json& args) {
    Answer got = answer(name, args);
    return got.kind == Answer::Kind::error ? "! " + got.bytes : got.value.dump();
  }

  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer server;
  testing::ChatSites sites{server};
  testing::ModelLibrary library;
  testing::TempDir root;
  ManagedState state;
  CommandRegistry registry;
};

TEST_F(EmoteCommandsTest, WordEmotesOfAVodAndPicturesOnlyFromTheHosts) {
  const int64_t vod = add("twitch", "v42");
  EXPECT_EQ(call("chat_word_emotes", {{"vodId", vod}, {"providers", {"7tv"}}}),
            R"([{"name":"HatParty","url":"https://cdn.7tv.app/emote/hat/1x.webp","overlay":true}])");
  EXPECT_TRUE(std::filesystem::exists(word_emotes_path(root.path(), "twitch-77.7tv.json")));
  // Nothing to ask: no providers (even for a VOD that isn't there), or no VOD.
  EXPECT_EQ(call("chat_word_emotes", {{"vodId", 999}, {"providers", nlohmann::json::array()}}), "[]");
  EXPECT_EQ(call("chat_word_emotes", {{"vodId", 999}, {"providers", {"7tv"}}}), "[]");
  EXPECT_EQ(sites.owner_lookups(), 1);
  // A VOD whose owner Twitch doesn't name fails with that sentence.
  EXPECT_EQ(call("chat_word_emotes", {{"vodId", add("twitch", "v43")}, {"providers", {"7tv"}}}),
            "! Twitch didn't say whose VOD this is.");

  // Pictures: a host not on the list is refused before anything is asked;
  // the program's agent never reaches this computer, so a picture host on
  // loopback is refused too, and nothing is kept.
  EXPECT_EQ(call("emote", {{"url", "https://evil.example/x.png"}}), "! Not an emote.");
  server.route("/7tv-emotes/x.png", testing::FixtureResponse::text("\x89PNG"));
  const std::string refused = call("emote", {{"url", server.url("/7tv-emotes/x.png")}});
  EXPECT_TRUE(refused.starts_with("! ")) << refused;
  EXPECT_FALSE(std::filesystem::exists(emotes_dir(root.path()) /
                                       (emote_picture_key(server.url("/7tv-emotes/x.png")) + ".png")));
}

// Calls through the dispatcher on a real runtime, as the page makes them,
// and their answers in the order they came.
class AnswersInOrder {
 public:
  AnswersInOrder(testing::VodLibraryCommands& commands, Runtime& runtime)
      : dispatcher_(commands.registry,
                    CommandEnv{&commands.state, &runtime, &commands.events, &commands.hooks}) {}

  void ask(const std::string& name, nlohmann::json payload) {
    CommandCall call(name, std::move(payload), {}, [shared = shared_, name](Answer answer) {
      std::lock_guard lock(shared->mutex);
      shared->got.emplace_back(name, std::move(answer));
      shared->arrived.notify_all();
    });
    ASSERT_TRUE(dispatcher_.invoke_handler(call)) << name;
  }
  std::vector<std::pair<std::string, Answer>> got() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->got;
  }
  bool wait_for_answer(const std::string& name, std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->arrived.wait_for(lock, limit, [&] {
      return std::any_of(shared_->got.begin(), shared_->got.end(),
                         [&](const auto& answer) { return answer.first == name; });
    });
  }
  bool wait_for_count(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->arrived.wait_for(lock, limit, [&] { return shared_->got.size() == count; });
  }

 private:
  // Answers may come after the test is done with this, from the runtime's
  // threads, so they go to what they share.
  struct Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<std::string, Answer>> got;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  CommandDispatcher dispatcher_;
};

// Pictures from a host that trickles them, asked for by the dozen through the
// runtime as the page asks: they wait on threads of their own, and the
// library's reads answer meanwhile.
TEST(EmotePicturesFromATricklingHost, LeaveTheLibrarysReadsAnswering) {
  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer server;
  testing::ChatSites sites{server};
  // A picture at a byte a second: minutes for each, unless the bound or the
  // server's stop ends it.
  auto trickling = testing::FixtureResponse::text("GIF89a" + std::string(200, '\0'));
  trickling.trickle_bytes = 1;
  trickling.trickle_pause = std::chrono::seconds(1);
  constexpr int kPictures = 64;
  for (int i = 0; i < kPictures; ++i) server.route("/7tv-emotes/p" + std::to_string(i) + ".gif", trickling);

  testing::VodLibraryCommands commands;
  VodInfo info = testing::sample_vod_info("v1", 100.0);
  const int64_t vod = insert_vod(info, commands.db()).value();
  HttpAgent agent{[] {
    HttpAgentSettings settings;
    settings.address_allowed = [](const IpAddress& address) {
      return address == IpAddress::v4_of(127, 0, 0, 1);
    };
    return settings;
  }()};
  auto fetches = std::make_shared<EmotePictureFetches>();
  fetches->agent = &agent;
  commands.state.manage(fetches);
  register_chat_commands(commands.registry);

  Runtime runtime;
  AnswersInOrder answers(commands, runtime);
  auto ask = [&](const std::string& name, nlohmann::json payload) { answers.ask(name, std::move(payload)); };
  for (int i = 0; i < kPictures; ++i)
    ask("emote", {{"url", server.url("/7tv-emotes/p" + std::to_string(i) + ".gif")}});
  // Every picture is being fetched or waits its turn.
  ASSERT_TRUE(testing::eventually(
      [&] { return server.open_connections() + static_cast<int>(fetches->pool.waiting()) == kPictures; }));

  ask("list_vods", nlohmann::json::object());
  ASSERT_TRUE(answers.wait_for_answer("list_vods", std::chrono::minutes(4)));
  // It came first: no picture was answered before it.
  const auto got = answers.got();
  ASSERT_EQ(got.size(), 1u);
  const Answer& listed = got.front().second;
  ASSERT_EQ(listed.kind, Answer::Kind::json) << listed.bytes;
  const auto list = nlohmann::json::parse(listed.bytes);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], vod);
  // The pictures end with the host; every call is answered before the
  // runtime goes.
  server.stop();
  EXPECT_TRUE(answers.wait_for_count(kPictures + 1, std::chrono::minutes(2)));
}

// Word emotes asked for as many VODs at once as the runtime has blocking
// threads, while an emote service trickles the list every one of them
// needs: the calls wait their turn on the lists' own thread, and the
// library's reads answer meanwhile.
TEST(WordEmotesFromATricklingService, LeaveTheLibrarysReadsAnswering) {
  testing::ScopedNoProxy no_proxy;
  testing::FixtureHttpServer server;
  testing::ChatSites sites{server};
  // A list at a byte a second: minutes, unless the bound or the server's
  // stop ends it.
  auto trickling = testing::FixtureResponse::text(R"({"emotes":[)" + std::string(200, ' ') + "]}");
  trickling.trickle_bytes = 1;
  trickling.trickle_pause = std::chrono::seconds(1);
  sites.add_answer("/7tv/v3/emote-sets/global", trickling);
  sites.add_answer("/7tv/v3/users/twitch/77",
                   testing::FixtureResponse::text(R"({"emote_set":{"emotes":[]}})"));

  testing::VodLibraryCommands commands;
  const std::size_t vods = Runtime::Options{}.max_blocking;
  std::vector<int64_t> ids;
  for (std::size_t i = 1; i <= vods; ++i) {
    sites.add_twitch_owner(std::to_string(i), "77");
    ids.push_back(
        insert_vod(testing::sample_vod_info("v" + std::to_string(i), 100.0), commands.db()).value());
  }
  auto lists = std::make_shared<WordEmoteFetches>();
  commands.state.manage(lists);
  commands.state.manage(std::make_shared<EmotePictureFetches>());
  register_chat_commands(commands.registry);

  Runtime runtime;
  AnswersInOrder answers(commands, runtime);
  for (const int64_t id : ids) answers.ask("chat_word_emotes", {{"vodId", id}, {"providers", {"7tv"}}});
  // One call is on the trickled list; every other waits its turn.
  ASSERT_TRUE(testing::eventually(
      [&] { return server.open_connections() == 1 && lists->pool.waiting() == vods - 1; }));

  answers.ask("list_vods", nlohmann::json::object());
  ASSERT_TRUE(answers.wait_for_answer("list_vods", std::chrono::minutes(4)));
  // It came first: no word emotes were answered before it.
  const auto got = answers.got();
  ASSERT_EQ(got.size(), 1u);
  const Answer& listed = got.front().second;
  ASSERT_EQ(listed.kind, Answer::Kind::json) << listed.bytes;
  EXPECT_EQ(nlohmann::json::parse(listed.bytes).size(), vods);
  // The calls end with the service; every one is answered before the
  // runtime goes.
  server.stop();
  EXPECT_TRUE(answers.wait_for_count(vods + 1, std::chrono::minutes(2)));
}

}  // namespace
}  // namespace wq
