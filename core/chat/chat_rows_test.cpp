#include "core/chat/chat_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <random>

#include "core/chat/chat_phrase_ids.h"
#include "core/chat/chat_store.h"
#include "core/chat/chat_views.h"
#include "core/clip_keeping/realize_piece.h"
#include "core/store/chat_time_blocks.h"
#include "core/store/row_reader.h"
#include "core/store/testing/chat_time_blocks_check.h"
#include "core/store/transaction_scope.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

using testing::RowLibrary;

// Four more connections to the library, each read by one step at a time, as
// the program's readers are.
struct FourReaders {
  explicit FourReaders(RowLibrary& library) {
    for (int k = 0; k < 4; ++k) connections.push_back(library.open_again());
    for (int k = 0; k < 4; ++k)
      readers.push_back([this, k](const std::function<Result<void>(LibraryDb&)>& step) {
        std::lock_guard lock(locks[k]);
        return step(connections[k]);
      });
  }
  std::vector<LibraryDb> connections;
  std::vector<std::mutex> locks = std::vector<std::mutex>(4);
  std::vector<LockedRead> readers;
};

ChatMessage message(double time, const std::string& text, ChatKind kind = ChatKind::message) {
  ChatMessage m;
  m.time = time;
  m.author = "ann";
  m.parts = {ChatPart::text_part(text)};
  m.kind = kind;
  return m;
}

TEST(ChatRows, StoredFormAndEvents) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  ChatMessage tip = message(5.0, "", ChatKind::tip);
  tip.parts = {ChatPart::text_part("look"), ChatPart::emote("Kappa", "https://e/k"),
               ChatPart::text_part("there")};
  tip.color = "#A1b2C3";
  tip.amount = 100;
  tip.event_time = 4.5;
  ASSERT_TRUE(insert_chat_messages(library.db(), vod,
                                   {message(5.0, "hi"), message(5.0, "new sub", ChatKind::sub), tip}));
  EXPECT_EQ(library.conn().query_text("SELECT text FROM chat WHERE kind = 'tip'").value(),
            "look Kappa there");
  EXPECT_EQ(
      library.conn().query_text("SELECT parts FROM chat WHERE kind = 'tip'").value(),
      R"([{"type":"text","text":"look"},{"type":"emote","name":"Kappa","url":"https://e/k"},{"type":"text","text":"there"}])");

  auto events = list_chat_events(library.db(), vod);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].kind, ChatKind::sub);  // same time, lower id first
  EXPECT_EQ((*events)[1].kind, ChatKind::tip);
  EXPECT_EQ((*events)[1].color, "#A1b2C3");
  EXPECT_EQ((*events)[1].amount, 100.0);
  EXPECT_EQ((*events)[1].parts, tip.parts);
  EXPECT_EQ((*events)[1].platform, std::nullopt);

  library.exec("UPDATE chat SET parts = '[{\"type\":\"Text\"}]' WHERE kind = 'sub'");
  EXPECT_FALSE(list_chat_events(library.db(), vod));  // a bad parts text fails the whole read
}

TEST(ChatRows, WindowsCapAndCount) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  ASSERT_TRUE(insert_chat_messages(library.db(), vod,
                                   {message(10.0, "a"), message(12, "b"), message(11, "c"), message(13, "d"),
                                    message(14, "e"), message(25, "f")}));
  struct Case {
    std::pair<double, double> range;
    uint64_t cap;
    size_t messages;
    uint32_t total;
  };
  const Case cases[] = {
      {{10, 20}, 2, 2, 5},   // capped: the count gives the total
      {{10, 20}, 10, 5, 5},  // under the cap: no count needed
      {{0, 10}, 10, 0, 0},   // a message at exactly the end belongs to the next range
      {{10, 20}, 0, 0, 5},   // cap 0: only the count
      {{20, 10}, 10, 0, 0},  // end before start
      {{10, 20}, std::numeric_limits<uint64_t>::max(), 5, 5},
  };
  for (const Case& c : cases) {
    auto windows = read_chat_window(library.db(), vod, {c.range}, c.cap);
    ASSERT_TRUE(windows) << windows.error().text();
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ((*windows)[0].messages.size(), c.messages) << c.range.first << " cap " << c.cap;
    EXPECT_EQ((*windows)[0].total, c.total) << c.range.first << " cap " << c.cap;
  }
  auto two = read_chat_window(library.db(), vod, {{10, 20}, {20, 30}}, 2);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].messages[0].time, 10.0);
  EXPECT_EQ((*two)[0].messages[1].time, 11.0);
  EXPECT_EQ((*two)[1].total, 1u);
}

TEST(ChatRows, SearchFoldsTermsIntoPhrases) {
  EXPECT_EQ(chat_match_text({"Hello World", "GG"}), R"("hello world" OR "gg")");
  EXPECT_EQ(chat_match_text({"...", ""}), "");
  EXPECT_EQ(chat_match_text({"say \"x\" OR y*"}), R"("say x or y")");

  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  const int64_t other = library.add_vod("2");
  ASSERT_TRUE(insert_chat_messages(library.db(), other, {message(1, "hello world")}));
  ASSERT_TRUE(insert_chat_messages(library.db(), vod,
                                   {message(3, "Héllo, WORLD!"), message(1, "gg"), message(2, "world hello"),
                                    message(4, "quote\" in text")}));
  auto hits = search_vod_chat(library.db(), vod, {"hello world", "GG", "?!"});
  ASSERT_TRUE(hits) << hits.error().text();
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[0].time, 1.0);
  EXPECT_EQ((*hits)[1].time, 3.0);
  auto quoted = search_vod_chat(library.db(), vod, {"quote\""});
  ASSERT_TRUE(quoted) << quoted.error().text();
  EXPECT_EQ(quoted->size(), 1u);
  EXPECT_TRUE(search_vod_chat(library.db(), vod, {"..."})->empty());
  // Two VODs' row ids interleave: each range runs from its own first to its own last.
  ASSERT_TRUE(insert_chat_messages(library.db(), other, {message(9, "later")}));
  EXPECT_EQ(vod_rowid_range(library.db(), "chat", vod).value(), (std::pair<int64_t, int64_t>(2, 5)));
  EXPECT_EQ(vod_rowid_range(library.db(), "chat", other).value(), (std::pair<int64_t, int64_t>(1, 6)));
  const int64_t silent = library.add_vod("3");
  EXPECT_TRUE(search_vod_chat(library.db(), silent, {"hello"})->empty());
  EXPECT_EQ(vod_rowid_range(library.db(), "chat", silent).value(), (std::pair<int64_t, int64_t>(1, 0)));
  EXPECT_EQ(vod_rowid_range(library.db(), "segments", std::nullopt).value(),
            (std::pair(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())));
  EXPECT_FALSE(vod_rowid_range(library.db(), "vods", vod));
}

TEST(ChatRows, BatchedDeletesAndState) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  std::vector<ChatMessage> many;
  for (int i = 0; i < 2500; ++i) many.push_back(message(i, "m"));
  ASSERT_TRUE(insert_chat_messages(library.db(), vod, many));
  for (int64_t expected : {1000, 1000, 500, 0})
    EXPECT_EQ(delete_vod_rows_batch(library.db(), "chat", vod, 1000).value(), expected);
  EXPECT_FALSE(delete_vod_rows_batch(library.db(), "chat_fts", vod, 1));

  ASSERT_TRUE(set_chat_state(library.db(), vod, ChatState::failed, "boom"));
  EXPECT_EQ(
      library.conn().query_text("SELECT chat || ':' || chat_error FROM vods WHERE id = ?1", vod).value(),
      "failed:boom");
  ASSERT_TRUE(set_chat_state(library.db(), vod, ChatState::pending, std::nullopt));
  EXPECT_EQ(library.scalar("SELECT chat IS NULL AND chat_error IS NULL FROM vods WHERE id = ?1", vod), 1);
  EXPECT_TRUE(set_chat_state(library.db(), 999, ChatState::done, std::nullopt));
}

struct StoreFixture : ::testing::Test {
  RowLibrary source;
  SharedLibrary shared = std::make_shared<LockedLibrary>(source.open_again());
  int64_t vod = source.add_vod("1");
  int saved = 0;
  ChatStore store{vod, handle_of(*shared), {}, [this] { ++saved; }};
};

TEST_F(StoreFixture, SlicesAndProgress) {
  EXPECT_EQ(read_chat_progress(store).value(), std::nullopt);
  ChatMessage with_instant = message(10, "a");
  with_instant.sent_at = 1000.5;
  ASSERT_TRUE(save_chat_slice(store, {with_instant, message(11, "b")}, {0, 600}));
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(store.offsets, std::vector<double>{990.5});
  EXPECT_EQ(read_chat_progress(store).value(), (std::vector<double>{0, 600}));
  ASSERT_TRUE(save_chat_slice(store, {}, {0, 600, std::nan("")}));
  EXPECT_EQ(saved, 2);
  EXPECT_EQ(source.conn().query_text("SELECT chat_slices FROM vods WHERE id = ?1", vod).value(),
            "[0.0,600.0,null]");
  // A list holding anything but finite numbers reads as none: a fresh start.
  EXPECT_EQ(read_chat_progress(store).value(), std::nullopt);
  for (const char* stored : {"[1e999]", "[0,\"600\"]", "{}", "not json"}) {
    source.exec("UPDATE vods SET chat_slices = ?2 WHERE id = ?1", vod, std::string(stored));
    EXPECT_EQ(read_chat_progress(store).value(), std::nullopt) << stored;
  }

  source.exec("UPDATE vods SET chat_slices = '[0,600]', chat_resume = 120.5 WHERE id = ?1", vod);
  EXPECT_EQ(read_chat_progress(store).value(), std::nullopt);

  // A failing slice stores neither its messages nor its list.
  ChatMessage bad = message(12, "c");
  source.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON chat WHEN NEW.author = 'bad' BEGIN SELECT RAISE(ABORT, 'no'); "
      "END");
  bad.author = "bad";
  EXPECT_FALSE(save_chat_slice(store, {message(12, "ok"), bad}, {1, 2, 3}));
  EXPECT_EQ(saved, 2);
  EXPECT_EQ(source.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", vod), 2);
  EXPECT_EQ(source.conn().query_text("SELECT chat_slices FROM vods WHERE id = ?1", vod).value(), "[0,600]");
}

TEST_F(StoreFixture, KindsDemotionAndDeletes) {
  ChatMessage gift = message(3, "5 gifts", ChatKind::gift);
  gift.amount = 5;
  gift.event_time = 2.5;
  ASSERT_TRUE(save_chat_slice(store, {message(1, "a"), gift, message(2, "b", ChatKind::gift)}, {}));
  auto gifts = list_chat_by_kind(store, ChatKind::gift);
  ASSERT_TRUE(gifts);
  ASSERT_EQ(gifts->size(), 2u);
  EXPECT_EQ((*gifts)[0].second.time, 2.0);
  EXPECT_EQ((*gifts)[1].second.amount, 5.0);
  EXPECT_EQ((*gifts)[1].second.event_time, 2.5);
  EXPECT_EQ((*gifts)[1].second.parts, std::vector<ChatPart>{ChatPart::text_part("5 gifts")});

  ASSERT_TRUE(demote_chat_events(store, {}));
  ASSERT_TRUE(demote_chat_events(store, {(*gifts)[0].first}));
  EXPECT_EQ(list_chat_by_kind(store, ChatKind::gift)->size(), 1u);

  ASSERT_TRUE(delete_chat_range(store, 1, 2));
  EXPECT_EQ(source.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", vod), 2);

  store.offsets = {1, 2};
  source.exec("UPDATE vods SET chat_resume = 5 WHERE id = ?1", vod);
  ASSERT_TRUE(delete_vod_chat(store));
  EXPECT_TRUE(store.offsets.empty());
  EXPECT_EQ(source.scalar("SELECT count(*) FROM chat"), 0);
  EXPECT_EQ(source.scalar("SELECT chat_resume IS NULL AND chat_slices IS NULL FROM vods WHERE id = ?1", vod),
            1);
}

// The chat's time blocks after every kind of write, through the writers the
// program uses and through plain statements of another program: a block
// stored with pairs always holds its messages' ids and times exactly, and the
// program's writers leave no block emptied; whatever is stored, the times
// read for a block are its messages' own.
TEST_F(StoreFixture, TimeBlocksHoldTheirMessagesTimesAfterEveryWrite) {
  const int64_t other = source.add_vod("2");
  std::vector<ChatMessage> first, second, third;
  for (int i = 0; i < 700; ++i) first.push_back(message(i * 0.5, "a"));
  for (int i = 0; i < 600; ++i) second.push_back(message(1000 - i * 0.25, "b"));  // ids against time
  for (int i = 0; i < 1500; ++i) third.push_back(message(350 + i * 0.125, "c"));
  int64_t realized = 0;
  struct Step {
    const char* what;
    std::function<void()> write;
    // The program's writers make again what they empty; plain statements don't.
    bool made_again;
  };
  const std::vector<Step> steps = {
      {"two VODs' messages sharing blocks",
       [&] {
         ASSERT_TRUE(insert_chat_messages(source.db(), vod, first));
         ASSERT_TRUE(insert_chat_messages(source.db(), other, second));
         ASSERT_TRUE(insert_chat_messages(source.db(), vod, third));
       },
       true},
      {"a slice saved by the download", [&] { ASSERT_TRUE(save_chat_slice(store, {message(2, "d")}, {})); },
       true},
      {"a range replaced", [&] { ASSERT_TRUE(delete_chat_range(store, 100, 400)); }, true},
      {"one batch of a VOD's deletion",
       [&] { ASSERT_TRUE(delete_vod_rows_batch(source.db(), "chat", other, 250)); }, true},
      {"a piece kept as a VOD of its own",
       [&] {
         auto made = in_transaction(source.conn(), sql::TransactionKind::immediate,
                                    [&] { return realize_piece(source.db(), vod, 50, 500); });
         ASSERT_TRUE(made) << made.error().text();
         realized = *made;
       },
       true},
      {"messages of another program, at ids far apart",
       [&] {
         for (const int64_t id : {int64_t{-5}, int64_t{1} << 62, std::numeric_limits<int64_t>::max()})
           source.exec(
               "INSERT INTO chat (id, vod_id, time, author, text, parts) VALUES (?1, ?2, 7.5, 'x', 'e', "
               "'[]')",
               id, other);
       },
       false},
      {"times, VODs and ids changed by another program",
       [&] {
         source.exec("UPDATE chat SET time = time + 0.1 WHERE vod_id = ?1 AND id % 7 = 0", vod);
         source.exec(
             "UPDATE chat SET vod_id = ?2 WHERE id IN (SELECT id FROM chat WHERE vod_id = ?1 LIMIT 3)", vod,
             other);
         source.exec("UPDATE chat SET id = id + 5000 WHERE id = (SELECT max(id) FROM chat WHERE vod_id = ?1)",
                     vod);
         source.exec("UPDATE chat SET kind = 'sub' WHERE vod_id = ?1 AND id % 11 = 0", vod);
       },
       false},
      {"a block's pairs of another form",
       [&] {
         source.exec("UPDATE chat_time_blocks SET pairs = x'0102' WHERE vod_id = ?1 AND block = 1", vod);
       },
       false},
      {"a VOD's whole chat cleared", [&] { ASSERT_TRUE(clear_vod_chat(source.db(), other)); }, true},
      {"the download's chat deleted", [&] { ASSERT_TRUE(delete_vod_chat(store)); }, true},
      {"a VOD deleted", [&] { source.exec("DELETE FROM vods WHERE id = ?1", realized); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    if (!step.made_again) {
      const testing::ChatTimeBlocksState written = testing::chat_time_blocks_state(source.conn());
      EXPECT_EQ(written.stored, written.messages);
      EXPECT_EQ(written.read_back, written.all_messages);
      EXPECT_FALSE(written.emptied.empty() && written.unreadable.empty());
      ASSERT_TRUE(refresh_chat_time_blocks(source.conn()));
    }
    const testing::ChatTimeBlocksState state = testing::chat_time_blocks_state(source.conn());
    EXPECT_EQ(state.stored, state.messages);
    EXPECT_EQ(state.read_back, state.all_messages);
    EXPECT_EQ(state.emptied, std::vector<std::string>{});
    EXPECT_EQ(state.unstored, state.unreadable);
  }
  EXPECT_EQ(source.scalar("SELECT count(*) FROM chat"), 0);
  EXPECT_EQ(source.scalar("SELECT count(*) FROM chat_time_blocks"), 0);
}

// The matches' text, written in pieces on several threads for a long
// answer, is the JSON library's own for the same value: groups empty, of
// one pair, at the pieces' edges and far past them, with ids and times of
// every length and times that aren't finite.
TEST(ChatRows, MatchesTextIsTheJsonWritersWhateverItsLength) {
  std::mt19937_64 random(11);
  const double odd_times[] = {0,           -0.0,     1e-7,
                              1.0 / 3,     36000.25, 1e16,
                              -1e300,      5e-324,   std::numeric_limits<double>::infinity(),
                              std::nan("")};
  const int64_t odd_ids[] = {0, -1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  std::vector<std::vector<ChatHit>> groups;
  for (const size_t size : {size_t{0}, size_t{1}, size_t{65'536}, size_t{65'537}, size_t{200'000}}) {
    std::vector<ChatHit> hits(size);
    for (size_t k = 0; k < size; ++k) {
      hits[k].id = k % 97 == 0 ? odd_ids[k / 97 % std::size(odd_ids)] : static_cast<int64_t>(random() >> 20);
      hits[k].time = k % 89 == 0 ? odd_times[k / 89 % std::size(odd_times)]
                                 : std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(k % 40));
    }
    groups.push_back(std::move(hits));
  }
  nlohmann::ordered_json expected = nlohmann::ordered_json::array();
  for (const auto& hits : groups) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ChatHit& hit : hits) list.push_back({hit.id, hit.time});
    expected.push_back(std::move(list));
  }
  EXPECT_EQ(chat_matches_json_text(groups), expected.dump());
  EXPECT_EQ(chat_matches_json_text({}), "[]");
  // Written apart per group and joined, as the command writes layers it keeps.
  const std::vector<std::string> texts = chat_match_group_texts(groups);
  ASSERT_EQ(texts.size(), groups.size());
  std::vector<const std::string*> joined;
  for (size_t g = 0; g < groups.size(); ++g) {
    EXPECT_EQ(texts[g], expected[g].dump()) << "group " << g;
    joined.push_back(&texts[g]);
  }
  EXPECT_EQ(chat_matches_json_text_of(joined), expected.dump());
  EXPECT_EQ(chat_matches_json_text_of({joined[4], joined[0], joined[4]}),
            nlohmann::ordered_json::array({expected[4], expected[0], expected[4]}).dump());
  EXPECT_EQ(chat_matches_json_text_of({}), "[]");
}

// The windows' text is the JSON library's own for the same value: escapes,
// characters of every length, texts that aren't UTF-8, missing colours and
// amounts, numbers that aren't finite, every kind, parts of both types, with
// and without a platform.
TEST(ChatRows, WindowsTextIsTheJsonWritersText) {
  const auto line = [](int64_t id, double time, std::string author, std::optional<std::string> color,
                       std::vector<ChatPart> parts, ChatKind kind, std::optional<double> amount,
                       std::optional<std::string> platform) {
    ChatLine made;
    made.id = id;
    made.time = time;
    made.author = std::move(author);
    made.color = std::move(color);
    made.parts = std::move(parts);
    made.kind = kind;
    made.amount = amount;
    made.platform = std::move(platform);
    return made;
  };
  const std::vector<ChatWindow> windows = {
      {{}, 0},
      {{line(1, 0.5, "ann", std::nullopt, {ChatPart::text_part("hi")}, ChatKind::message, std::nullopt,
             std::nullopt),
        line(-7, 1e16, "quote \" back \\ nl \n tab \t \x01 \x1f \x7f", "#A1b2C3",
             {ChatPart::text_part("caf\u00e9 \U0001F600"), ChatPart::emote("Kappa", "https://e/k?a=1&b=\"")},
             ChatKind::tip, 100, "twitch"),
        line(std::numeric_limits<int64_t>::max(), std::numeric_limits<double>::infinity(),
             "bad \xff\xfe utf8", "\xc3", {ChatPart::text_part("\xe2\x82"), ChatPart::emote("\xf0\x9f", "u")},
             ChatKind::sub, std::nan(""), "kick"),
        line(std::numeric_limits<int64_t>::min(), -0.0, "", "", {}, ChatKind::gift, -1e-300, "")},
       4'000'000'000u},
  };
  EXPECT_EQ(
      chat_windows_json_text(windows),
      chat_windows_json(windows).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  EXPECT_EQ(chat_windows_json_text({}), "[]");
}

// A call's many windows are read a few thousand messages at a time, the read
// connection let go between steps, so other reads go between them; the
// windows are still those one read of all the ranges gives.
TEST(ChatRows, ACallsWindowsAreReadInStepsAndAreThoseOfOneRead) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  std::vector<ChatMessage> messages;
  for (int k = 0; k < 12'000; ++k) messages.push_back(message(k * 0.05, "m" + std::to_string(k)));
  ASSERT_TRUE(insert_chat_messages(library.db(), vod, messages));
  std::vector<std::pair<double, double>> ranges;
  for (int k = 0; k < 300; ++k) ranges.emplace_back(k * 2.0, k * 2.0 + 2.0);

  int steps = 0;
  const LockedRead locked = [&](const std::function<Result<void>(LibraryDb&)>& step) {
    ++steps;
    return step(library.db());
  };
  const auto windows = read_chat_windows(locked, vod, ranges, 1'000'000);
  ASSERT_TRUE(windows) << windows.error().text();
  const auto whole = read_chat_window(library.db(), vod, ranges, 1'000'000);
  ASSERT_TRUE(whole);
  EXPECT_EQ(chat_windows_json_text(*windows), chat_windows_json_text(*whole));
  EXPECT_EQ((*windows)[299].messages.back().parts, std::vector{ChatPart::text_part("m11999")});
  // 12,000 messages, a few thousand to a step.
  EXPECT_GE(steps, 4);
}

// Matches read on several connections at once, their steps spread over
// threads, answer what one connection reads and what the plain search
// finds: messages whose ids lie far apart, among another VOD's, so that
// each phrase is read in many stretches and the times in several steps.
TEST(ChatRows, MatchesReadOnSeveralConnectionsAreThoseOfOne) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1"), other = library.add_vod("2");
  library.exec("BEGIN");
  for (int k = 0; k < 6'000; ++k) {
    const std::string text = k % 3 == 0 ? "hello there" : k % 3 == 1 ? "there hello" : "bye";
    library.exec(
        "INSERT INTO chat (id, vod_id, time, author, text, parts) VALUES (?1, ?2, ?3, 'a', ?4, '[]')",
        int64_t{k} * 97 + 5, k % 5 == 0 ? other : vod, (k * 7919 % 6'000) * 0.25, text);
  }
  ASSERT_TRUE(refresh_chat_time_blocks(library.conn()));
  library.exec("COMMIT");
  const ChatMatchTerms terms = chat_match_terms({{"hello"}, {"there hello", "bye"}, {"nothing"}}).value();
  const FourReaders four(library);
  const std::vector<LockedRead>& readers = four.readers;
  const auto several = match_chat_term_groups(readers, vod, terms);
  ASSERT_TRUE(several) << several.error().text();
  const auto one = match_chat_term_groups(readers.front(), vod, terms);
  ASSERT_TRUE(one);
  EXPECT_EQ(several->groups, one->groups);
  EXPECT_EQ(several->version, one->version);
  EXPECT_EQ(several->groups[0], search_vod_chat(library.db(), vod, {"hello"}).value());
  EXPECT_EQ(several->groups[1], search_vod_chat(library.db(), vod, {"there hello", "bye"}).value());
  EXPECT_TRUE(several->groups[2].empty());
  EXPECT_GT(several->groups[0].size(), 1'000u);
}

// A long VOD's matches are read in steps with the read connection let go in
// between; a write committed by the library's connection between any two steps
// must leave an answer that is either the one before it or the one after it.
// The chat replaced here gets the same row ids back (the VOD's messages are
// the table's last), each now holding other words at another time. Read on
// the one connection and on several at once (the first the one the page's
// other reads share, which between steps sees every write committed).
TEST(ChatRows, MatchesReadInStepsAreThoseOfOneMomentWhateverIsWrittenBetweenSteps) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  std::vector<ChatMessage> before;
  std::vector<ChatMessage> after;
  for (int i = 0; i < 300; ++i) {
    before.push_back(message(i * 2.0, i % 3 == 0 ? "hello there" : "hello"));
    after.push_back(message(1000.0 + i, i % 5 == 0 ? "hello again" : "bye"));
  }
  const ChatMatchTerms groups = chat_match_terms({{"hello"}, {"there"}, {"again"}}).value();
  ASSERT_TRUE(insert_chat_messages(library.db(), vod, after));
  const auto answer_after = match_chat_term_groups(library.db(), vod, groups);
  ASSERT_TRUE(answer_after);
  ASSERT_NE(answer_after->groups, std::vector<std::vector<ChatHit>>(3));
  const auto last_time = [&](LibraryDb& db) {
    return db.conn.query_int64("SELECT CAST(max(time) AS INTEGER) FROM chat WHERE vod_id = ?1", vod)
        .value()
        .value_or(-1);
  };
  const int64_t last_after = last_time(library.db());

  for (const size_t connections : {1, 4}) {
    for (int write_before_step = 1; write_before_step <= 6; ++write_before_step) {
      SCOPED_TRACE(::testing::Message() << connections << " connections, written before step "
                                      << write_before_step);
      ASSERT_TRUE(clear_vod_chat(library.db(), vod));
      ASSERT_TRUE(insert_chat_messages(library.db(), vod, before));
      const auto answer_before = match_chat_term_groups(library.db(), vod, groups);
      ASSERT_TRUE(answer_before);
      ASSERT_NE(answer_before->groups, answer_after->groups);

      std::vector<LibraryDb> readers;
      for (size_t k = 0; k < connections; ++k) readers.push_back(library.open_again());
      std::vector<std::mutex> locks(connections);
      std::mutex writing;
      int steps = 0;
      bool written = false;
      std::vector<int64_t> shared_saw;
      std::vector<LockedRead> locked;
      for (size_t k = 0; k < connections; ++k)
        locked.push_back([&, k](const std::function<Result<void>(LibraryDb&)>& step) -> Result<void> {
          std::lock_guard lock(locks[k]);
          {
            std::lock_guard write_lock(writing);
            if (++steps == write_before_step) {
              WQ_CHECK(clear_vod_chat(library.db(), vod));
              WQ_CHECK(insert_chat_messages(library.db(), vod, after));
              written = true;
            }
            // What a read of the page's between two steps sees.
            if (k == 0 && written) shared_saw.push_back(last_time(readers[0]));
          }
          return step(readers[k]);
        });
      const auto answer = match_chat_term_groups(locked, vod, groups);
      ASSERT_TRUE(answer);
      EXPECT_TRUE(answer->groups == answer_before->groups || answer->groups == answer_after->groups);
      EXPECT_EQ(shared_saw, std::vector<int64_t>(shared_saw.size(), last_after));
      // The connections are left out of any read transaction, at the moment after.
      for (LibraryDb& reader : readers) EXPECT_EQ(last_time(reader), last_after);
    }
  }
}

// Layers of many phrases, some shared between layers, read on several
// connections (with and without the phrases' ids kept from the ask before)
// answer what the plain search answers for each layer, also after the chat
// is written again with the same row ids holding other words: whether the
// VOD's row ids lie close together, so that all of an ask's phrases are read
// at once (and their tens of thousands of hits finished on several threads),
// or so far apart among another VOD's that they are read a few at a time.
TEST(ChatRows, MatchesOfManyPhrasesAreThoseOfThePlainSearch) {
  const std::vector<std::vector<std::string>> layers = {{"hello"},
                                                        {"there", "bye now"},
                                                        {"hello", "again", "bye"},
                                                        {"now"},
                                                        {"nothing here"},
                                                        {"hello"},
                                                        {"again", "bye", "hello", "now", "there"}};
  const char* const forms[][4] = {
      {"hello there", "bye now", "now hello", "again"},
      {"bye", "hello again", "there now", "now bye"},
  };
  struct Case {
    int64_t spacing;  // between the VOD's row ids, another VOD's messages in between
    int messages;
  };
  for (const Case& c : {Case{1, 24'000}, Case{1'000, 1'500}, Case{9'000'000, 40}}) {
    SCOPED_TRACE(c.spacing);
    RowLibrary library;
    const int64_t vod = library.add_vod("1"), other = library.add_vod("2");
    const auto write = [&](int form) {
      library.exec("BEGIN");
      library.exec("DELETE FROM chat");
      for (int k = 0; k < c.messages; ++k) {
        const int64_t id = 11 + k * c.spacing;
        library.exec(
            "INSERT INTO chat (id, vod_id, time, author, text, parts) VALUES (?1, ?2, ?3, 'a', ?4, '[]')", id,
            vod, (k * 7'919 % c.messages) * 0.5, std::string(forms[form][k % 4]));
        if (c.spacing > 1)
          library.exec(
              "INSERT INTO chat (id, vod_id, time, author, text, parts) VALUES (?1, ?2, 1.0, 'a', 'hello "
              "now', '[]')",
              id + 1, other);
      }
      ASSERT_TRUE(refresh_chat_time_blocks(library.conn()));
      library.exec("COMMIT");
    };
    const FourReaders four(library);
    const std::vector<LockedRead>& readers = four.readers;
    ChatPhraseIds kept;
    const ChatMatchTerms terms = chat_match_terms(layers).value();
    for (const int form : {0, 1}) {
      SCOPED_TRACE(form);
      write(form);
      std::vector<std::vector<ChatHit>> searched;
      for (const auto& layer : layers) searched.push_back(search_vod_chat(library.db(), vod, layer).value());
      const auto one = match_chat_term_groups(library.db(), vod, terms);
      ASSERT_TRUE(one);
      EXPECT_EQ(one->groups, searched);
      // Read alone, then keeping the phrases' ids, then with them kept.
      for (ChatPhraseIds* phrases : {static_cast<ChatPhraseIds*>(nullptr), &kept, &kept}) {
        const auto answer = match_chat_term_groups(readers, vod, terms, phrases);
        ASSERT_TRUE(answer) << answer.error().text();
        ASSERT_EQ(answer->groups.size(), layers.size());
        for (size_t g = 0; g < layers.size(); ++g) EXPECT_EQ(answer->groups[g], searched[g]) << "layer " << g;
      }
    }
  }
}

// Phrases' ids kept from earlier reads stand only for the chat version they
// were read at: layers asked again with a word more or less, each after a
// write that gives the same row ids back holding other words (or none),
// answer what a read of their own and the plain search answer; and a read
// whose steps a write comes between keeps nothing of the moment before it.
TEST(ChatRows, MatchesFromKeptPhraseIdsAreThoseOfAReadOfTheirOwn) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  // The VOD's messages are the table's last, so a chat written again gets
  // the same row ids.
  int written = 0;
  const auto write = [&](int form) -> Result<void> {
    written = form;
    WQ_CHECK(clear_vod_chat(library.db(), vod));
    std::vector<ChatMessage> messages;
    for (int i = 0; form > 0 && i < 3'000; ++i) {
      const char* text = form == 1 ? (i % 3 == 0   ? "hello there"
                                      : i % 3 == 1 ? "bye"
                                                   : "hello")
                                   : (i % 4 == 0 ? "hello again" : "bye there");
      messages.push_back(message(1000.0 - i * 0.25, text));
    }
    return insert_chat_messages(library.db(), vod, messages);
  };
  LibraryDb reader = library.open_again();
  int steps = 0, write_at_step = 0, write_form = 1;
  const LockedRead locked = [&](const std::function<Result<void>(LibraryDb&)>& step) -> Result<void> {
    if (++steps == write_at_step) WQ_CHECK(write(write_form));
    return step(reader);
  };
  ChatPhraseIds kept;
  struct Round {
    int form;  // the chat written before the ask (1 or 2), none (0), or emptied (-1)
    std::vector<std::vector<std::string>> layers;
    int write_at_step = 0;  // a write of the other form before this step of the read
  };
  const Round rounds[] = {
      {1, {{"hello"}, {"there"}}},
      {0, {{"hello", "bye"}, {"there"}}},
      {0, {{"hello", "bye"}, {"there", "hello"}, {"bye"}}},
      {2, {{"hello", "bye"}, {"there"}}},
      {0, {{"hello"}, {"there", "again"}}},
      {1, {{"hello"}, {"there", "again"}}},
      {0, {{"hello"}, {"there"}, {"bye"}}, 3},
      {0, {{"hello"}, {"there"}, {"bye"}}},
      {0, {{"hello", "again"}, {"there"}, {"bye"}}, 2},
      {0, {{"hello", "again"}, {"there"}}},
      {2, {{"hello", "there"}, {"there"}, {"there", "bye"}}},
      {0, {{"there"}, {"bye"}, {"hello"}}},
      {-1, {{"hello"}, {"there"}}},
  };
  for (size_t r = 0; r < std::size(rounds); ++r) {
    SCOPED_TRACE(r);
    const Round& round = rounds[r];
    if (round.form != 0) {
      ASSERT_TRUE(write(round.form > 0 ? round.form : 0));
    }
    const ChatMatchTerms terms = chat_match_terms(round.layers).value();
    const std::vector<std::vector<ChatHit>> before = match_chat_term_groups(library.db(), vod, terms)->groups;
    steps = 0;
    write_at_step = round.write_at_step;
    write_form = written == 1 ? 2 : 1;
    const auto answer = match_chat_term_groups({&locked, 1}, vod, terms, &kept);
    write_at_step = 0;
    ASSERT_TRUE(answer) << answer.error().text();
    const auto own = match_chat_term_groups(library.db(), vod, terms);
    ASSERT_TRUE(own);
    EXPECT_EQ(answer->version, own->version);
    EXPECT_EQ(answer->index_ids, own->index_ids);
    EXPECT_EQ(answer->groups, own->groups);
    for (size_t g = 0; g < round.layers.size(); ++g) {
      EXPECT_EQ(answer->groups[g], search_vod_chat(library.db(), vod, round.layers[g]).value())
          << "layer " << g;
    }
    if (round.write_at_step) {
      EXPECT_NE(before, own->groups) << "the write changed no layer";
    }
  }
}

}  // namespace
}  // namespace wq
