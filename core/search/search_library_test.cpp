// Whole searches over a real library file: three VODs with transcripts and
// chat, each query giving exactly the expected hits, in order, with marks.

#include "core/search/search_library.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/search/chat_search.h"
#include "core/search/query.h"
#include "core/search/testing/search_fixture.h"
#include "core/store/segment_edges.h"
#include "core/transcripts/words_json.h"

namespace wq {
namespace {

using Hits = std::vector<std::string>;

class SearchLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = library.add_vod("a", "chan", 0);
    b = library.add_vod("b", "Other", 1);
    c = library.add_vod("c", "other", 1);  // same position as b, larger id: comes first
    library.add_line(a, 10, "the quick brown");
    library.add_line(a, 25, "fox jumps");
    library.add_line(a, 31, "another fox here");
    library.add_line(a, 50, "we say good");
    library.add_line(a, 51.5, "morning everyone");
    library.add_line(a, 100, "ha ha ha");
    library.add_line(a, 200, "hello there hello");
    library.add_line(a, 300, "help me Hélène");
    library.add_line(a, 400, "cat sat");
    library.add_line(a, 405, "dog ran");
    library.add_line(a, 500, "cat alone");
    library.add_line(a, 560, "dog late");
    library.add_line(a, 600, "one two");
    library.add_line(a, 601, "three");
    library.add_line(a, 602, "four five");
    library.add_chat(a, 12, "ann", "I love this game", "#f00");
    library.add_chat(a, 20, "Bob", "love love");
    library.add_chat(a, 30, "ANN", "GG wp");
    library.add_line(b, 5, "quick fox");
    library.add_chat(b, 5, "carl", "quick fox");
    library.add_line(c, 7, "the end");
    library.add_chat(c, 8, "dora", "love it");
  }

  Hits search(std::string_view query, SearchFilter filter = {}) {
    auto answer = search_library(library.rows.db(), query, filter);
    EXPECT_TRUE(answer) << answer.error().text();
    if (!answer) return {};
    if (answer->query.error) return {"! " + *answer->query.error};
    Hits shown;
    for (std::string hit : testing::show_hits(*answer)) {
      // Name the VODs by their letters.
      const std::string id = hit.substr(0, hit.find(' '));
      const int64_t vod = std::stoll(id);
      // Other VODs a test adds are shown as C, unless it names them.
      const char letter = vod == a ? 'A' : vod == b ? 'B' : d && vod == d ? 'D' : e && vod == e ? 'E' : 'C';
      shown.push_back(letter + hit.substr(id.size()));
    }
    return shown;
  }

  testing::SearchLibrary library;
  int64_t a = 0, b = 0, c = 0, d = 0, e = 0;
};

TEST_F(SearchLibraryTest, FindsExpectedHitsInOrder) {
  SearchFilter only_c;
  only_c.vod_id = c;
  SearchFilter bob;
  bob.from = "BOB";
  SearchFilter neither;
  neither.speech = neither.chat = false;
  SearchFilter speech_only;
  speech_only.chat = false;
  SearchFilter chat_only;
  chat_only.speech = false;
  struct Case {
    std::string query;
    SearchFilter filter;
    Hits hits;
  };
  const Case cases[] = {
      // two phrases within 20 s; the fox at 31.5 s is too far from the quick at 10.5 s
      {"quick AND fox",
       {},
       {"A speech 10.5-25.5 2 the [quick] brown [fox] jumps", "B speech 5-6 1 [quick fox]",
        "B chat 5-5 1 carl: [quick fox]"}},
      // the same span found by two alternatives becomes one hit with both marks
      {"(quick OR brown) AND fox in:audio",
       {},
       {"A speech 10.5-25.5 2 the [quick brown fox] jumps", "B speech 5-6 1 [quick fox]"}},
      // a phrase across two transcript lines
      {"\"good morning\"", {}, {"A speech 51-52 2 we say [good morning] everyone"}},
      // a phrase over three lines, its middle word alone on one; and typed on
      {"\"two three four\"", {}, {"A speech 600.5-602.5 3 one [two three four] five"}},
      {"two three fo", {}, {"A speech 600.5-602.5 3 one [two three four] five"}},
      {"\"two four\"", {}, {}},
      // overlapping occurrences do not reuse words
      {"\"ha ha\"", {}, {"A speech 100-101 1 [ha ha] ha"}},
      // two phrases of one word need two distinct words
      {"\"hello\" \"hello\"", {}, {"A speech 200-201.5 1 [hello] there [hello]"}},
      // a typed prefix; hits over the same line merge; accents fold
      {"hel", {}, {"A speech 200-201.5 1 [hello] there [hello]", "A speech 300-301.5 1 [help] me [Hélène]"}},
      // an excluded word near the hit vetoes it
      {"cat -dog", {}, {"A speech 500-500.5 1 [cat] alone"}},
      // an excluded word in the hit's own line; several excluded words; a phrase
      {"cat -sat", {}, {"A speech 500-500.5 1 [cat] alone"}},
      {"cat -dog -alone", {}, {}},
      {"cat -\"dog ran\"", {}, {"A speech 500-500.5 1 [cat] alone"}},
      {"cat -\"dog late\"", {}, {"A speech 400-400.5 1 [cat] sat", "A speech 500-500.5 1 [cat] alone"}},
      {"from:bob", {}, {"A chat 20-20 1 Bob: love love"}},
      {"", bob, {"A chat 20-20 1 Bob: love love"}},
      {"love in:chat",
       {},
       {"A chat 12-12 1 ann: I [love] this game", "A chat 20-20 1 Bob: [love love]",
        "C chat 8-8 1 dora: [love] it"}},
      {"the", only_c, {"C speech 7-7.5 1 [the] end"}},
      {"after:1:40 before:3:20 in:audio", {}, {"A speech 100-101.5 1 ha ha ha"}},
      {"from:other quick", {}, {"B speech 5-5.5 1 [quick] fox"}},
      // a typed prefix longer than the index's own prefixes reads the words it begins
      {"hell", {}, {"A speech 200-201.5 1 [hello] there [hello]"}},
      {"zebr", {}, {}},
      // in chat too, and as a phrase's last word
      {"love this game", chat_only, {"A chat 12-12 1 ann: I [love this game]"}},
      {"this gamb", chat_only, {}},
      // an author's messages checked against the index: a whole word, a long prefix
      {"from:ann game in:chat", {}, {"A chat 12-12 1 ann: I love this [game]"}},
      {"from:bob love", {}, {"A chat 20-20 1 Bob: [love love]"}},
      {"zebra", {}, {}},
      {"quick", neither, {}},
      {"", {}, {}},
      {"-cat", {}, {"! Add a word or a filter: a minus only leaves things out."}},
      {"-cat OR fox",
       speech_only,
       {"A speech 25-25.5 1 [fox] jumps", "A speech 31.5-32 1 another [fox] here",
        "B speech 5.5-6 1 quick [fox]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(c.query, c.filter), c.hits) << c.query;
}

TEST_F(SearchLibraryTest, AnswerJsonReportsTheQuery) {
  SearchFilter filter;
  filter.within = 4000;
  auto refused = search_library(library.rows.db(), "anything", filter);
  ASSERT_TRUE(refused);
  EXPECT_EQ(search_answer_json(*refused).dump(),
            R"({"hits":[],"truncated":false,"query":{"tree":null,"within":null,"from":null,"sources":null,)"
            R"("after":null,"before":null,"error":"within: is at most 1h."}})");

  auto answer = search_library(
      library.rows.db(),
      "love from:Ann from:ann from:\"B, C\" in:chat in:audio after:5m after:10s within:30s", SearchFilter{});
  ASSERT_TRUE(answer);
  const auto json = search_answer_json(*answer);
  EXPECT_EQ(json["query"]["from"], "Ann, \"B, C\"");
  EXPECT_EQ(json["query"]["sources"].dump(), R"({"audio":true,"chat":true})");
  EXPECT_EQ(json["query"]["after"], 300.0);
  EXPECT_EQ(json["query"]["within"], 30.0);

  auto nested = search_library(library.rows.db(), "(cat from:ann) OR dog", SearchFilter{});
  ASSERT_TRUE(nested);
  EXPECT_FALSE(nested->query.from);

  auto chat = search_library(library.rows.db(), "game in:chat", SearchFilter{});
  ASSERT_TRUE(chat);
  EXPECT_EQ(
      search_answer_json(*chat)["hits"].dump(),
      R"([{"vod_id":)" + std::to_string(a) +
          R"(,"source":"chat","id":1,"time":12.0,"end":12.0,"lines":1,"parts":[{"text":"I love this ","hit":false},)"
          R"({"text":"game","hit":true}],"author":"ann","color":"#f00"}])");
}

TEST_F(SearchLibraryTest, CutsAtFiveHundredHits) {
  for (int i = 0; i < 499; ++i) library.add_chat(b, 100 + i, "eve", "spam here");
  auto count = [&](std::string_view query) {
    auto answer = search_library(library.rows.db(), query, SearchFilter{});
    EXPECT_TRUE(answer && !answer->query.error);
    return std::pair(answer->hits.size(), answer->truncated);
  };
  library.add_chat(c, 1, "eve", "spam");
  EXPECT_EQ(count("spam in:chat"), std::pair(size_t{500}, false));
  library.add_chat(c, 2, "eve", "spam");
  EXPECT_EQ(count("spam in:chat"), std::pair(size_t{500}, true));

  // Transcripts stop soon after the limit, VOD by VOD.
  for (int i = 0; i < 700; ++i) library.add_line(b, 1000 + i * 2, "spam");
  const auto [hits, truncated] = count("spam in:audio");
  EXPECT_EQ(hits, 500u);
  EXPECT_TRUE(truncated);
}

// A word in thousands of lines and messages is read VOD by VOD in library
// order, and the first 500 hits are those of the first VOD, in time order.
TEST_F(SearchLibraryTest, CommonWordsAreWalkedVodByVod) {
  library.rows.exec("BEGIN");
  for (int i = 0; i < 2600; ++i) {
    library.add_line(c, 1000 + i * 2, "spam");
    library.add_line(a, 1000 + i * 2, i % 2 ? "spam" : "spam eggs");
    library.add_chat(c, 1000 + i, "eve", "spam");
    library.add_chat(a, 1000 + i, "eve", i % 2 ? "spam" : "spam eggs");
  }
  library.rows.exec("COMMIT");
  for (const char* query : {"spam", "spam -eggs"}) {
    auto answer = search_library(library.rows.db(), query, SearchFilter{});
    ASSERT_TRUE(answer && !answer->query.error);
    EXPECT_TRUE(answer->truncated);
    ASSERT_EQ(answer->hits.size(), 500u);
    EXPECT_EQ(answer->hits.front().time, query == std::string("spam") ? 1000 : 1001);
    for (size_t i = 0; i < answer->hits.size(); ++i) {
      EXPECT_EQ(answer->hits[i].vod_id, a);
      if (i) {
        EXPECT_LE(answer->hits[i - 1].time, answer->hits[i].time);
      }
    }
  }
}

// Words in thousands of lines are walked along the lines of the first VOD
// in library order, and the answers are what each line tells: an excluded
// word vetoes a hit from its own line, the next line or the line before
// within reach, not from a line past reach nor when it is in no line; a
// phrase runs across a line's edge, and not across words between.
TEST_F(SearchLibraryTest, CommonWordsWalkedAlongTheLinesAnswerAsTheLinesTell) {
  const int64_t first = d = library.add_vod("d", "chan", -1);
  const int64_t later = e = library.add_vod("e", "chan", 5);
  library.rows.exec("BEGIN");
  library.add_line(first, 1000, "spam eggs");
  library.add_line(first, 1030, "spam");
  library.add_line(first, 1033, "eggs");
  library.add_line(first, 1060, "spam");
  library.add_line(first, 1075, "so eggs");  // 15 s after the word before: past reach
  library.add_line(first, 1120, "ham spam");
  library.add_line(first, 1121, "eggs so");
  for (int i = 0; i < 600; ++i) library.add_line(first, 2000 + i * 30, "spam");
  // Enough of both words that no one of them is rare; 30 s apart, no phrase.
  for (int i = 0; i < 5100; ++i) {
    library.add_line(later, i * 60, "spam");
    library.add_line(later, i * 60 + 30, "eggs");
  }
  library.rows.exec("COMMIT");
  struct Case {
    std::string query;
    Hits first_hits;
    size_t count;
  };
  const Case cases[] = {
      {"spam -eggs", {"D speech 1060-1060.5 1 [spam]", "D speech 2000-2000.5 1 [spam]"}, 500},
      {"spam -ham",
       {"D speech 1000-1000.5 1 [spam] eggs", "D speech 1030-1030.5 1 [spam]",
        "D speech 1060-1060.5 1 [spam]", "D speech 2000-2000.5 1 [spam]"},
       500},
      {"spam -zebra",
       {"D speech 1000-1000.5 1 [spam] eggs", "D speech 1030-1030.5 1 [spam]",
        "D speech 1060-1060.5 1 [spam]", "D speech 1120.5-1121 1 ham [spam]",
        "D speech 2000-2000.5 1 [spam]"},
       500},
      {"eggs -spam", {"D speech 1075.5-1076 1 so [eggs]", "E speech 30-30.5 1 [eggs]"}, 500},
      {"\"spam eggs\"",
       {"D speech 1000-1001 1 [spam eggs]", "D speech 1030-1033.5 2 [spam eggs]",
        "D speech 1120.5-1121.5 2 ham [spam eggs] so"},
       3},
      {"spam eggs",
       {"D speech 1000-1001 1 [spam eggs]", "D speech 1030-1033.5 2 [spam eggs]",
        "D speech 1120.5-1121.5 2 ham [spam eggs] so"},
       3},
  };
  SearchFilter speech;
  speech.chat = false;
  for (const Case& c : cases) {
    auto answer = search_library(library.rows.db(), c.query, speech);
    ASSERT_TRUE(answer && !answer->query.error) << c.query;
    EXPECT_EQ(answer->hits.size(), c.count) << c.query;
    EXPECT_EQ(answer->truncated, c.count == 500) << c.query;
    const Hits shown = search(c.query, speech);
    EXPECT_EQ(Hits(shown.begin(),
                   shown.begin() + static_cast<std::ptrdiff_t>(std::min(shown.size(), c.first_hits.size()))),
              c.first_hits)
        << c.query;
  }
}

// A chat search given a bound in hit order finds exactly the hits it finds
// without one up to the bound, whichever way it reads them: few matches,
// with authors, or many walked VOD by VOD.
TEST_F(SearchLibraryTest, ChatHitsStopAtTheBound) {
  library.rows.exec("BEGIN");
  for (int i = 0; i < 1200; ++i) {
    library.add_chat(a, 1000 + i, "eve", "spam");
    library.add_chat(c, 1000 + i, i % 3 ? "eve" : "fay", "spam");
  }
  library.rows.exec("COMMIT");
  const auto spam = [](std::vector<std::string> authors) {
    QueryAlternative alternative;
    alternative.required.push_back({{"spam"}, false});
    alternative.authors = std::move(authors);
    return alternative;
  };
  const auto keys = [](const std::vector<FoundHit>& hits) {
    std::vector<std::tuple<int64_t, int64_t, double>> list;
    for (const FoundHit& hit : hits) list.emplace_back(hit.position, hit.vod_id, hit.start);
    return list;
  };
  for (const QueryAlternative& alternative : {spam({}), spam({"fay"}), spam({"eve", "fay"})}) {
    for (const std::optional<int64_t> vod : {std::optional<int64_t>(), std::optional(c)}) {
      const auto all = search_chat(library.rows.db(), alternative, vod);
      ASSERT_TRUE(all);
      for (const HitBound bound :
           {HitBound{0, a, 1100.5}, HitBound{0, a, 999}, HitBound{1, c, 1010}, HitBound{1, b, 0}}) {
        const auto bounded = search_chat(library.rows.db(), alternative, vod, bound);
        ASSERT_TRUE(bounded);
        std::vector<FoundHit> expected;
        for (const FoundHit& hit : *all)
          if (!after_bound(bound, hit.position, hit.vod_id, hit.start)) expected.push_back(hit);
        EXPECT_EQ(keys(*bounded), keys(expected)) << bound.vod_id << " " << bound.start;
      }
    }
  }
}

// Where a common word is in few of a VOD's messages, they are looked up by
// id, which need not follow time, and still come in time order.
TEST_F(SearchLibraryTest, FewMessagesOfACommonWordComeInTimeOrder) {
  const int64_t first = library.add_vod("d", "chan", -1);
  library.rows.exec("BEGIN");
  for (int i = 0; i <= 40; ++i) library.add_chat(first, 100 - i, "eve", i % 20 ? "other" : "spam");
  for (int i = 0; i < 5001; ++i) library.add_chat(a, 1000 + i, "eve", "spam");
  library.rows.exec("COMMIT");
  auto answer = search_library(library.rows.db(), "spam in:chat", SearchFilter{});
  ASSERT_TRUE(answer && !answer->query.error);
  ASSERT_GE(answer->hits.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(answer->hits[i].vod_id, first);
    EXPECT_EQ(answer->hits[i].time, 60 + 20 * static_cast<double>(i));
  }
  EXPECT_EQ(answer->hits[3].vod_id, a);
}

// Where a common word is in a modest share of a VOD's messages and the walk
// may end there, the messages are found along the VOD's time index rather
// than all looked up by id: the hits are the same, in time order whatever
// the ids' order, and stop at the hit limit or at the bound.
TEST_F(SearchLibraryTest, MessagesOfACommonWordTakenAlongTheTimeIndex) {
  // Written last message first, one in eight holding the word, every other
  // one of those the excluded word too; some times are written twice.
  constexpr int MESSAGES = 5600;
  library.rows.exec("BEGIN");
  for (const int64_t vod : {a, c}) {
    for (int i = MESSAGES - 1; i >= 0; --i) {
      const std::string text = i % 8 ? "other words" : i % 16 ? "spam" : "spam eggs";
      library.add_chat(vod, 1000 + i, "eve", text);
      if (i % 48 == 0) library.add_chat(vod, 1000 + i, "fay", text);
    }
  }
  library.rows.exec("COMMIT");
  // The hits expected in library order (VOD a, then c), as (VOD, time, author).
  const auto expected = [&](bool excluded, std::optional<HitBound> bound) {
    std::vector<std::tuple<int64_t, double, std::string>> hits;
    for (const int64_t vod : {a, c})
      for (int i = 0; i < MESSAGES && hits.size() < 501; ++i) {
        if (i % 8 || (excluded && i % 16 == 0)) continue;
        if (bound && after_bound(*bound, vod == a ? 0 : 1, vod, 1000 + i)) continue;
        hits.emplace_back(vod, 1000 + i, "eve");
        if (i % 48 == 0 && hits.size() < 501) hits.emplace_back(vod, 1000 + i, "fay");
      }
    return hits;
  };
  const auto shown = [](const std::vector<FoundHit>& hits) {
    std::vector<std::tuple<int64_t, double, std::string>> list;
    for (const FoundHit& hit : hits) list.emplace_back(hit.vod_id, hit.start, hit.author.value_or(""));
    return list;
  };
  for (const bool excluded : {false, true}) {
    QueryAlternative alternative;
    alternative.required.push_back({{"spam"}, false});
    if (excluded) alternative.excluded.push_back({{"eggs"}, false});
    for (const std::optional<HitBound> bound :
         {std::optional<HitBound>(), std::optional(HitBound{1, c, 1400}),
          std::optional(HitBound{0, a, 2000})}) {
      const auto hits = search_chat(library.rows.db(), alternative, std::nullopt, bound);
      ASSERT_TRUE(hits);
      EXPECT_EQ(shown(*hits), expected(excluded, bound)) << excluded << " " << (bound ? bound->start : -1);
    }
  }
  auto answer = search_library(library.rows.db(), "spam -eggs in:chat", SearchFilter{});
  ASSERT_TRUE(answer && !answer->query.error);
  EXPECT_TRUE(answer->truncated);
  ASSERT_EQ(answer->hits.size(), 500u);
  EXPECT_EQ(answer->hits.back().vod_id, c);
  EXPECT_EQ(answer->hits.back().time, 1000 + 8 * 299);
}

// A phrase whose words are all in thousands of lines is read from the lines
// where it ends (holding it whole, or beginning with one of its tails), and
// finds exactly what it finds while its words are rare.
TEST_F(SearchLibraryTest, PhrasesOfCommonWordsFindWhatRareOnesFind) {
  library.add_line(a, 700, "we spam eggs now");
  library.add_line(a, 710, "then spam");
  library.add_line(a, 711, "eggs again");
  library.add_line(a, 720, "so spam");
  library.add_line(a, 721, "...");  // no words: an occurrence runs across it
  library.add_line(a, 722, "eggs ham");
  library.add_line(a, 730, "last spam");
  library.add_line(a, 731, "other");  // a word between: no occurrence
  library.add_line(a, 732, "eggs not");
  library.add_line(a, 740, "eggs first");
  library.add_line(a, 750, "spam");
  library.add_line(a, 751, "eggs");
  library.add_line(a, 752, "ham");
  library.add_line(a, 760, "spam");
  library.add_line(a, 761, "eggshell");
  // Occurrences that share words, one inside a line and one across its end,
  // and one whose words lie further apart than `within`.
  library.add_line(b, 700, "spam");
  library.add_line(b, 701, "spam spam");
  library.add_line(b, 702, "spam");
  library.add_line(b, 720, "spam eggs spam");
  library.add_line(b, 721, "eggs");
  library.add_line(b, 740, "spam");
  library.add_line(b, 765, "eggs");
  // "spam eggs" as typed ends with a prefix longer than the index's own
  // prefix entries: it is read as each of the words it begins.
  const std::string queries[] = {"\"spam eggs\"", "spam eg",       "\"spam eggs ham\"",  "spam eggs ha",
                                 "spam eggs",     "\"spam spam\"", "\"spam eggs spam\"", "spam spa"};
  std::vector<Hits> rare;
  for (const std::string& query : queries) rare.push_back(search(query));
  EXPECT_EQ(
      rare[0],
      (Hits{"A speech 700.5-701.5 1 we [spam eggs] now", "A speech 710.5-711.5 2 then [spam eggs] again",
            "A speech 720.5-722.5 3 so [spam] ... [eggs] ham", "A speech 750-751.5 2 [spam eggs]",
            "B speech 720-721 1 [spam eggs] spam", "B speech 721-721.5 2 spam eggs [spam eggs]"}));
  EXPECT_EQ(rare[5], (Hits{"B speech 701-702 1 [spam spam]", "B speech 702-720.5 2 [spam spam] eggs spam"}));
  EXPECT_EQ(rare[6], Hits{"B speech 720-721.5 1 [spam eggs spam]"});
  EXPECT_EQ(rare[7], rare[5]);
  EXPECT_EQ(rare[2],
            (Hits{"A speech 720.5-723 3 so [spam] ... [eggs ham]", "A speech 750-752.5 3 [spam eggs ham]"}));
  Hits typed = rare[0];
  typed.insert(typed.begin() + 4, "A speech 760-761.5 2 [spam eggshell]");
  EXPECT_EQ(rare[4], typed);

  // Lines that hold every word but never a phrase, and begin with the last.
  library.rows.exec("BEGIN");
  for (int i = 0; i < 5001; ++i) library.add_line(c, 1000 + i * 2, "ham spam ham eggs");
  library.rows.exec("COMMIT");
  for (size_t i = 0; i < std::size(queries); ++i) EXPECT_EQ(search(queries[i]), rare[i]) << queries[i];
}

// Along a phrase's ends, a line is read with the lines before it only when
// an occurrence may run onto it from them. The lines of a VOD are taken in
// (start, id) order whatever order they were written in: here the last first,
// with pairs of equal starts in both orders, and phrases at the VOD's first
// and last lines.
TEST_F(SearchLibraryTest, PhraseEndsAreFoundInTimeOrderWhateverTheWritingOrder) {
  const int64_t e = library.add_vod("e", "chan", 2);
  library.add_line(e, 70, "the spam eggs");  // the VOD's last line
  library.add_line(e, 68, "eggs or spam");   // every word, but the phrase only across the line before
  library.add_line(e, 67, "spam no");
  library.add_line(e, 66, "eggs and spam");
  library.add_line(e, 65, "spam");
  library.add_line(e, 62, "eggs ham");
  library.add_line(e, 61, "...");
  library.add_line(e, 60, "spam");
  library.add_line(e, 51, "eggs six");  // after the word, but not at the line's end
  library.add_line(e, 50, "eggs");      // of equal starts, the line written first comes first
  library.add_line(e, 50, "spam five");
  library.add_line(e, 40, "one spam");
  library.add_line(e, 40, "eggs two");
  library.add_line(e, 21, "eggs then ham");
  library.add_line(e, 20, "we spam");
  library.add_line(e, 12, "spam eggs");
  library.add_line(e, 10, "eggs first");  // the VOD's first line begins with the tail
  const std::string queries[] = {"\"spam eggs\"", "spam eg", "\"spam eggs ham\"", "\"eggs spam\""};
  std::vector<Hits> rare;
  for (const std::string& query : queries) rare.push_back(search(query));
  // (The helper names VOD e "C".)
  const Hits spam_eggs = {"C speech 12-13 1 [spam eggs]",
                          "C speech 20.5-21.5 2 we [spam eggs] then ham",
                          "C speech 40.5-40.5 2 one [spam eggs] two",
                          "C speech 60-62.5 3 [spam] ... [eggs] ham",
                          "C speech 65-66.5 2 [spam eggs] and spam",
                          "C speech 70.5-71.5 1 the [spam eggs]"};
  EXPECT_EQ(rare[0], spam_eggs);
  EXPECT_EQ(rare[1], spam_eggs);
  EXPECT_EQ(rare[2], Hits{"C speech 60-63 3 [spam] ... [eggs ham]"});
  EXPECT_EQ(rare[3], Hits{"C speech 50-50.5 2 [eggs spam] five"});
  // Both words in thousands of lines: walked along the phrase's ends.
  library.rows.exec("BEGIN");
  for (int i = 0; i < 5001; ++i) library.add_line(c, 1000 + i * 2, "ham spam ham eggs");
  library.rows.exec("COMMIT");
  for (size_t i = 0; i < std::size(queries); ++i) EXPECT_EQ(search(queries[i]), rare[i]) << queries[i];
}

// Along a phrase's ends, a line beginning with its tail is ruled out by the
// last word of the line before, read alone from the written form of the
// words column and in full from any other. Each case is a line before such a
// line, its words column rewritten in another form where given.
TEST_F(SearchLibraryTest, TheLineBeforeATailIsReadAlikeInEveryWordsForm) {
  const int64_t e = library.add_vod("e", "chan", 2);
  const struct {
    std::string text, words;  // `words` empty: as written
    std::string next = "eggs next";
    std::string next_words = "";  // empty: as written
  } before[] = {
      {"so spam", ""},
      {"spam so", ""},
      {"so SPAM,", ""},
      {"so spam ...", ""},  // the last word holds no token
      {"so spamx", ""},
      {"so spam", R"([ {"end":@1,"start":@0,"text":"so"}, {"end":@2,"start":@1,"text":"spam"} ])"},
      {"so spam", R"([["so",@0,@1],["spam",@1,@2]])"},
      {"so spam", "[]"},  // no words: the text stands in
      {"so spam", R"([{"text":"so","start":@0,"end":@1},{"text":"sp\u0061m","start":@1,"end":@2}])"},
      // Words other than the text's, which the index reads.
      {"so eggs", R"([{"text":"so","start":@0,"end":@1},{"text":"spam","start":@1,"end":@2}])"},
      {"so spam", R"([{"text":"so","start":@0,"end":@1},{"text":"eggs","start":@1,"end":@2}])"},
      {"so spam", "", "eggs and spam"},  // the candidate holds the earlier word too
      // The line after holds the phrase in its words but not in its text,
      // and no line's text holds its first word after it.
      {"so spam", "", "eggs next",
       R"([{"text":"spam","start":@3,"end":@4},{"text":"eggs","start":@4,"end":@5}])"},
  };
  for (size_t i = 0; i < std::size(before); ++i) {
    const int64_t start = 100 * static_cast<int64_t>(i + 1);
    // Times @0, @1 … are the line before's start and the seconds after it.
    const auto set_words = [&](int64_t id, std::string words) {
      if (words.empty()) return;
      for (size_t at = words.find('@'); at != std::string::npos; at = words.find('@', at))
        words.replace(at, 2, std::to_string(start + (words[at + 1] - '0')));
      library.rows.exec("UPDATE segments SET words = ?1 WHERE id = ?2", words, id);
    };
    set_words(library.add_line(e, static_cast<double>(start), before[i].text), before[i].words);
    set_words(library.add_line(e, static_cast<double>(start + 3), before[i].next), before[i].next_words);
  }
  const std::string queries[] = {"\"spam eggs\"", "spam eg"};
  std::vector<Hits> rare;
  for (const std::string& query : queries) rare.push_back(search(query));
  const Hits found = {"C speech 100.5-103.5 2 so [spam eggs] next", "C speech 300.5-303.5 2 so [SPAM, eggs] next",
                      "C speech 400.5-403.5 2 so [spam] ... [eggs] next", "C speech 601-603.5 2 so [spam eggs] next",
                      "C speech 701-703.5 2 so [spam eggs] next",         "C speech 800-803.5 2 so [spam eggs] next",
                      "C speech 901-903.5 2 so [spam eggs] next",
                      "C speech 1200.5-1203.5 2 so [spam eggs] and spam"};
  EXPECT_EQ(rare[0], found);
  EXPECT_EQ(rare[1], found);
  // Both words in thousands of lines: walked along the phrase's ends.
  library.rows.exec("BEGIN");
  for (int i = 0; i < 5001; ++i) library.add_line(c, 1000 + i * 2, "ham spam ham eggs");
  library.rows.exec("COMMIT");
  for (size_t i = 0; i < std::size(queries); ++i) EXPECT_EQ(search(queries[i]), rare[i]) << queries[i];
}

// A confirmation looks within `within` seconds of the anchor's word, so a
// phrase longer than that is found or not by which of its words anchors: the
// one in the fewest lines, the first in the query among equal counts,
// whether the words are rare or in thousands of lines.
TEST_F(SearchLibraryTest, TheAnchorIsTheRarestWordAndTheFirstOfEquallyRareOnes) {
  // Found from "zeta" only: "alpha" starts 19.9 s after it, but "zeta" ends
  // 20.9 s before "alpha" does.
  library.add_line(a, 1000, "zeta", 0.1);
  library.add_line(a, 1019.9, "alpha", 1.1);
  // Found from "alpha" only: it starts 20.5 s after "zeta", which ends 19.6 s
  // before it does.
  library.add_line(b, 1000, "zeta", 1);
  library.add_line(b, 1020.5, "alpha", 0.1);
  const Hits from_zeta = {"A speech 1000-1021 2 [zeta alpha]"};
  const Hits from_alpha = {"B speech 1000-1020.6 2 [zeta alpha]"};
  EXPECT_EQ(search("\"zeta alpha\""), from_zeta);

  // Both words in thousands of lines of a later VOD: the phrase is walked
  // from where it ends, and still confirmed around the anchor's word.
  const int64_t later = library.add_vod("d", "chan", 5);
  library.rows.exec("BEGIN");
  for (int i = 0; i < 5001; ++i) library.add_line(later, 1000 + i * 2, "zeta alpha");
  library.rows.exec("COMMIT");
  const auto first_vods = [&] {
    Hits shown;
    for (const std::string& hit : search("\"zeta alpha\""))
      if (!hit.starts_with("C")) shown.push_back(hit);  // the later VOD's hits
    return shown;
  };
  EXPECT_EQ(first_vods(), from_zeta);
  // One line more with "zeta" makes "alpha" the rarer.
  library.add_line(later, 100000, "zeta");
  EXPECT_EQ(first_vods(), from_alpha);
}

// What a search counted of the lines is kept only while the library stays
// as it is: after a write by this connection or another's commit, each
// phrase is answered as by a connection that never searched.
TEST_F(SearchLibraryTest, PhrasesAreAnsweredAfreshAfterEveryWriteOfTheLines) {
  const int64_t held = library.add_line(b, 50, "zeta alone");
  LibraryDb other = library.rows.open_again();
  const auto write_text = [vod = b](sql::Connection& conn, int64_t id, const std::string& text) {
    std::vector<Word> words;
    for (const std::string& piece : split_at_white_space(text)) words.push_back({piece, 50, 50.5});
    // Lines are written anew, not changed in place; under the same id the
    // library's row-id bounds stay as they were.
    ASSERT_TRUE(conn.run("DELETE FROM segments WHERE id = ?1", id));
    ASSERT_TRUE(conn.run(
        "INSERT INTO segments (id, vod_id, start, end, text, words) VALUES (?1, ?2, 50, 50.5, ?3, ?4)", id,
        vod, text, words_to_json(words)));
    ASSERT_TRUE(refresh_segment_edges(conn));
  };
  struct Case {
    std::string write, phrase;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"a line changed here", "\"zeta omega\"", [&] { write_text(library.rows.conn(), held, "zeta omega"); }},
      {"a line changed by another connection", "\"zeta kappa\"",
       [&] { write_text(other.conn, held, "zeta kappa"); }},
      {"a line added by another connection", "\"quick lambda\"",
       [&] {
         ASSERT_TRUE(other.conn.run(
             "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 60, 61, 'quick lambda', "
             "'[{\"text\":\"quick\",\"start\":60,\"end\":60.5},{\"text\":\"lambda\",\"start\":60.5,\"end\":"
             "61}]')",
             b));
         ASSERT_TRUE(refresh_segment_edges(other.conn));
       }},
  };
  const auto shown = [](LibraryDb& db, const std::string& phrase) {
    auto answer = search_library(db, phrase, SearchFilter{});
    EXPECT_TRUE(answer) << answer.error().text();
    return answer ? testing::show_hits(*answer) : std::vector<std::string>{"failed"};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    EXPECT_EQ(shown(library.rows.db(), c.phrase), Hits{});
    c.run();
    LibraryDb fresh = library.rows.open_again();
    const Hits answer = shown(fresh, c.phrase);
    EXPECT_EQ(answer.size(), 1u);
    EXPECT_EQ(shown(library.rows.db(), c.phrase), answer);
  }
}

// Lines need not end in the order they start: here a line with no words
// ends before the longer line that starts with it, and the phrase runs on
// from that longer line past the empty one.
TEST_F(SearchLibraryTest, APhraseIsFoundWhereLinesEndOutOfOrder) {
  const int64_t e = library.add_vod("e", "chan", 2);
  library.add_line(e, 5, "Spam, x Spam,");
  library.add_line(e, 5, "");
  library.add_line(e, 6.5, "eggs.");
  library.add_line(e, 6.5, "spam ham Spam,");
  library.add_line(e, 7, "spam ham spa", 0);
  SearchFilter near;
  near.within = 1.2;
  EXPECT_EQ(search("\"spam eggs\"", near), Hits{"C speech 6-7 3 Spam, x [Spam, eggs.]"});
}

// Found from its middle word only, a phrase may begin twice `within` before
// the line where it ends.
TEST_F(SearchLibraryTest, APhraseFoundFromItsMiddleWordMayBeginFarBeforeItsEnd) {
  library.add_line(a, 1000, "zeta", 0.5);
  library.add_line(a, 1020, "kappa", 0.4);
  library.add_line(a, 1040, "alpha", 0.1);
  library.add_line(b, 3000, "zeta alpha");  // "kappa" is the rarest
  const Hits found = {"A speech 1000-1040.1 3 [zeta kappa alpha]"};
  EXPECT_EQ(search("\"zeta kappa alpha\""), found);

  const int64_t later = library.add_vod("d", "chan", 5);
  library.rows.exec("BEGIN");
  for (int i = 0; i < 5001; ++i) library.add_line(later, 1000 + i * 2, "zeta kappa alpha");
  library.rows.exec("COMMIT");
  Hits first_vods;
  for (const std::string& hit : search("\"zeta kappa alpha\""))
    if (!hit.starts_with("C")) first_vods.push_back(hit);  // the later VOD's hits
  EXPECT_EQ(first_vods, found);
}

// A word in thousands of lines is taken along its VOD's lines as they are
// read, a batch at a time: with a `within` too short to reach past a line's
// own start, every line is still taken once, in time order.
TEST_F(SearchLibraryTest, ACommonWordWithTheShortestWithinTakesEachLineOnce) {
  library.rows.exec("BEGIN");
  for (int i = 0; i < 5001; ++i) library.add_line(a, 1000 + i * 2, "spam");
  library.rows.exec("COMMIT");
  SearchFilter filter;
  filter.within = 1e-300;
  auto answer = search_library(library.rows.db(), "spam", filter);
  ASSERT_TRUE(answer && !answer->query.error);
  ASSERT_EQ(answer->hits.size(), 500u);
  for (size_t i = 0; i < answer->hits.size(); ++i) {
    EXPECT_EQ(answer->hits[i].vod_id, a);
    EXPECT_EQ(answer->hits[i].time, 1000 + 2.0 * static_cast<double>(i)) << i;
  }
}

TEST(HitParts, SpacesGoWithUnmarkedWords) {
  FoundHit hit;
  hit.lines = {{1, {{"I", 0, 0}, {"love", 0, 0}, {"this", 0, 0}}}, {2, {{"game", 0, 0}}}};
  hit.marked = {{0, 1}};
  EXPECT_EQ(hit_parts(hit), (std::vector<HitPart>{{"I ", false}, {"love", true}, {" this game", false}}));
  hit.marked = {{0, 0}, {1, 0}};
  EXPECT_EQ(hit_parts(hit), (std::vector<HitPart>{{"I", true}, {" love this ", false}, {"game", true}}));
  hit.lines = {{1, {}}};
  EXPECT_TRUE(hit_parts(hit).empty());
}

// A typed prefix that begins more words than a search reads one by one, in
// thousands of lines and messages: its rows are read once and walked VOD by
// VOD in library order, as a common word is.
TEST_F(SearchLibraryTest, PrefixesOfManyWordsAreWalkedVodByVod) {
  library.rows.exec("BEGIN");
  for (int i = 0; i < 2600; ++i) {
    const std::string word = "spam" + std::to_string(i % 70);
    library.add_line(c, 1000 + i * 2, word);
    library.add_line(a, 1000 + i * 2, word);
    library.add_chat(c, 1000 + i, "eve", word);
    library.add_chat(a, 1000 + i, "eve", word);
  }
  library.rows.exec("COMMIT");
  for (const char* query : {"in:audio spam", "in:chat spam"}) {
    auto answer = search_library(library.rows.db(), query, SearchFilter{});
    ASSERT_TRUE(answer && !answer->query.error);
    ASSERT_EQ(answer->hits.size(), 500u) << query;
    EXPECT_EQ(answer->hits.front().time, 1000) << query;
    for (size_t i = 0; i < answer->hits.size(); ++i) {
      EXPECT_EQ(answer->hits[i].vod_id, a);
      if (i) {
        EXPECT_LT(answer->hits[i - 1].time, answer->hits[i].time);
      }
    }
  }
}

}  // namespace
}  // namespace wq
