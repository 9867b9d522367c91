// The transcript search against a straightforward model of it: a generated
// library of thousands of lines (so that its common words take the search's
// walks for common words), searched with a table of queries, each answer
// compared with what the model answers. The model reads every line into
// memory and follows the candidate loop step by step without a shortcut:
// every line holding the rarest word, in library order, confirmed in a
// window of the whole VOD, with the horizon and the flushes; lines with only
// filters are listed; the hits of the alternatives are merged, ordered and
// cut as the search does. Only the words' confirmation and the flush are
// shared with the search.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "core/base/fold_text.h"
#include "core/search/confirmation.h"
#include "core/search/query.h"
#include "core/search/query_compile.h"
#include "core/search/search_library.h"
#include "core/search/segment_window.h"
#include "core/search/testing/search_fixture.h"
#include "core/store/segment_edges.h"
#include "core/transcripts/words_json.h"

namespace wq {
namespace search_model {

constexpr size_t MODEL_HIT_LIMIT = 500;

struct Line {
  int64_t id = 0, vod = 0;
  double start = 0, end = 0;
  std::string text, words;
  std::vector<std::string> tokens;  // of the text, as the full-text index holds them
};

struct Vod {
  int64_t id = 0, position = 0;
  std::string channel;
  std::vector<const Line*> lines;  // in (start, id) order
};

bool matches(const std::string& token, const std::string& word, bool prefix) {
  return token == word || (prefix && token.starts_with(word));
}

bool holds(const Line& line, const std::string& word, bool prefix) {
  return std::ranges::any_of(line.tokens, [&](const std::string& t) { return matches(t, word, prefix); });
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

class Model {
 public:
  explicit Model(LibraryDb& db) : db_(db) {
    auto vods = db.conn.prepare(
        "SELECT o.vod_id, o.position, coalesce(v.channel, '') FROM vod_order o JOIN vods v ON v.id = "
        "o.vod_id");
    while (*vods->step())
      vods_[vods->column_int64(0)] = {vods->column_int64(0), vods->column_int64(1), vods->column_text(2), {}};
    auto rows =
        db.conn.prepare("SELECT id, vod_id, start, end, text, words FROM segments ORDER BY start, id");
    while (*rows->step()) {
      Line line{rows->column_int64(0),
                rows->column_int64(1),
                rows->column_double(2),
                rows->column_double(3),
                rows->column_text(4),
                rows->column_text(5),
                {}};
      line.tokens = fold_text(line.text);
      lines_.push_back(std::move(line));
    }
    for (const Line& line : lines_)
      if (const auto vod = vods_.find(line.vod); vod != vods_.end()) vod->second.lines.push_back(&line);
  }

  // The answer to the query, speech only, as show_hits writes it; an error
  // message alone when the query ends with one.
  std::vector<std::string> answer(std::string_view query, std::optional<int64_t> vod_filter) {
    auto prepared = prepare_query(query, std::nullopt);
    if (!prepared) return {"! " + prepared.error()};
    if (!prepared->tree) return {};
    auto alternatives = compile_query(*prepared->tree);
    if (!alternatives) return {"! " + alternatives.error()};
    const double within = prepared->within.value_or(DEFAULT_WITHIN_SECONDS);
    std::vector<FoundHit> found;
    bool searched = false, excludes = false;
    for (const QueryAlternative& alternative : *alternatives) {
      excludes = excludes || !alternative.excluded.empty();
      if (alternative.required.empty() && alternative.authors.empty() && !alternative.sources &&
          !alternative.after && !alternative.before)
        continue;
      searched = true;
      if (alternative.sources && !alternative.sources->audio) continue;
      for (FoundHit& hit : transcripts(alternative, vod_filter, within)) found.push_back(std::move(hit));
    }
    if (!searched && excludes) return {"! " + std::string(ONLY_EXCLUDES_MESSAGE)};
    // Merged by (VOD, first line, last line), in the order of first appearance.
    std::vector<FoundHit> merged;
    std::map<std::tuple<int64_t, int64_t, int64_t>, size_t> seen;
    for (FoundHit& hit : found) {
      const auto key = std::tuple(hit.vod_id, hit.lines.front().id, hit.lines.back().id);
      if (const auto at = seen.find(key); at != seen.end()) {
        FoundHit& kept = merged[at->second];
        kept.start = std::min(kept.start, hit.start);
        kept.end = std::max(kept.end, hit.end);
        kept.marked.insert(hit.marked.begin(), hit.marked.end());
        continue;
      }
      seen.emplace(key, merged.size());
      merged.push_back(std::move(hit));
    }
    std::stable_sort(merged.begin(), merged.end(), hit_order_less);
    std::vector<std::string> shown;
    for (size_t i = 0; i < std::min(merged.size(), ANSWER_HIT_LIMIT); ++i) {
      SearchHit hit;
      hit.vod_id = merged[i].vod_id;
      hit.id = merged[i].lines.front().id;
      hit.time = merged[i].start;
      hit.end = merged[i].end;
      hit.lines = merged[i].lines.size();
      hit.parts = hit_parts(merged[i]);
      shown.push_back(testing::show_hit(hit));
    }
    shown.push_back(merged.size() > ANSWER_HIT_LIMIT ? "truncated" : "whole");
    return shown;
  }

 private:
  // A window holding every line of the VOD, with its words.
  SegmentWindow whole_window(const Vod& vod) {
    SegmentWindow window(vod.id, vod.position);
    for (const Line* line : vod.lines) {
      window.segments.push_back(
          new_loaded_segment(line->id, line->start, line->end, line->text, line->words));
      EXPECT_TRUE(load_segment_words(window.segments.back(), db_));
      timed_words(window.segments.back());
    }
    chain_line_ends(window, 0);
    return window;
  }

  std::vector<const Vod*> scope(const QueryAlternative& alternative,
                                std::optional<int64_t> vod_filter) const {
    std::vector<const Vod*> scope;
    for (const auto& [id, vod] : vods_) {
      if (vod_filter && id != *vod_filter) continue;
      if (!alternative.authors.empty() &&
          std::ranges::none_of(alternative.authors, [&](const std::string& name) {
            return ascii_lower(name) == ascii_lower(vod.channel);
          }))
        continue;
      scope.push_back(&vod);
    }
    std::ranges::sort(scope, [](const Vod* a, const Vod* b) {
      return std::pair(a->position, -a->id) < std::pair(b->position, -b->id);
    });
    return scope;
  }

  std::vector<FoundHit> listing(const QueryAlternative& alternative, const std::vector<const Vod*>& scope,
                                double within) {
    std::vector<FoundHit> hits;
    for (const Vod* vod : scope) {
      SegmentWindow window = whole_window(*vod);
      for (size_t s = 0; s < window.segments.size(); ++s) {
        const LoadedSegment& line = window.segments[s];
        if (line.start < alternative.after.value_or(LOWEST_TIME) ||
            !(line.start < alternative.before.value_or(HIGHEST_TIME)))
          continue;
        const double first = line.words.empty() ? line.start : line.words.front().start;
        const double last = line.words.empty() ? line.end : line.words.back().end;
        if (!alternative.excluded.empty() && excluded_near(window, alternative.excluded, first, last, within))
          continue;
        FoundHit hit;
        hit.lines.push_back({line.id, line.words});
        hit.position = vod->position;
        hit.vod_id = vod->id;
        hit.start = first;
        hit.end = last;
        hits.push_back(std::move(hit));
        if (hits.size() > MODEL_HIT_LIMIT) return hits;
      }
    }
    return hits;
  }

  std::vector<FoundHit> transcripts(const QueryAlternative& alternative, std::optional<int64_t> vod_filter,
                                    double within) {
    const std::vector<const Vod*> in_scope = scope(alternative, vod_filter);
    if (in_scope.empty()) return {};
    if (alternative.required.empty()) return listing(alternative, in_scope, within);

    // The anchor: the exact word in the fewest lines of the library, the
    // first of equal counts; a prefix word only when no word is exact.
    AnchorTerm anchor;
    std::optional<size_t> fewest;
    for (const PhrasePattern& phrase : alternative.required)
      for (size_t w = 0; w < phrase.words.size(); ++w) {
        if (phrase.prefix && w + 1 == phrase.words.size()) continue;
        const size_t count = static_cast<size_t>(std::ranges::count_if(
            lines_, [&](const Line& line) { return holds(line, phrase.words[w], false); }));
        if (count == 0) return {};
        if (!fewest || count < *fewest) {
          fewest = count;
          anchor = {phrase.words[w], false};
        }
      }
    if (!fewest) anchor = {alternative.required.front().words.front(), true};
    const auto key_of = [](const PhrasePattern& phrase, size_t w) {
      return phrase.words[w] + (phrase.prefix && w + 1 == phrase.words.size() ? "*" : "");
    };
    const std::string anchor_key = anchor.text + (anchor.prefix ? "*" : "");
    std::map<std::string, std::set<int64_t>> row_sets;
    for (const PhrasePattern& phrase : alternative.required)
      for (size_t w = 0; w < phrase.words.size(); ++w) {
        const std::string key = key_of(phrase, w);
        if (key == anchor_key || row_sets.contains(key)) continue;
        std::set<int64_t>& set = row_sets[key];
        for (const Line& line : lines_)
          if (holds(line, phrase.words[w], key.ends_with('*'))) set.insert(line.id);
      }
    // Whether a word of the phrase in [a, b) is in none of the lines.
    const auto piece_absent = [&](const PhrasePattern& phrase, size_t a, size_t b,
                                  const SegmentWindow& window, const std::vector<size_t>& lines) {
      for (size_t w = a; w < b; ++w) {
        const auto set = row_sets.find(key_of(phrase, w));
        if (set == row_sets.end()) continue;
        if (std::ranges::none_of(lines,
                                 [&](size_t s) { return set->second.contains(window.segments[s].id); }))
          return true;
      }
      return false;
    };

    std::vector<std::pair<const Vod*, const Line*>> candidates;
    for (const Vod* vod : in_scope)
      for (const Line* line : vod->lines)
        if (holds(*line, anchor.text, anchor.prefix)) candidates.emplace_back(vod, line);

    std::optional<SegmentWindow> window;
    std::vector<HitCandidate> pending;
    FlushState flushed;
    std::vector<FoundHit> output;
    std::optional<double> horizon;
    for (const auto& [vod, line] : candidates) {
      if (!window || window->vod_id != vod->id) {
        flush_candidates(pending, flushed, output);
        if (output.size() > MODEL_HIT_LIMIT) return output;
        window = whole_window(*vod);
        flushed = FlushState();
        horizon.reset();
      } else if (horizon && line->start > *horizon) {
        flush_candidates(pending, flushed, output);
        if (output.size() > MODEL_HIT_LIMIT) return output;
        horizon.reset();
      }
      const auto [first, stop] = overlapping_segments(*window, line->start - within, line->end + within);
      std::optional<size_t> at;
      for (size_t s = stop; s > first && !at; --s)
        if (window->segments[s - 1].id == line->id) at = s - 1;
      if (!at) continue;
      std::vector<size_t> lettered;
      for (size_t s = first; s < stop; ++s)
        if (window->segments[s].alphanumeric) lettered.push_back(s);
      if (std::ranges::any_of(alternative.required, [&](const PhrasePattern& phrase) {
            return piece_absent(phrase, 0, phrase.words.size(), *window, lettered);
          }))
        continue;
      const auto place = std::ranges::find(lettered, *at);
      if (place == lettered.end()) continue;
      const size_t g = static_cast<size_t>(place - lettered.begin());
      const auto near = [&](size_t n) {
        return std::pair(g >= n - 1 ? g - (n - 1) : 0, std::min(lettered.size(), g + n));
      };
      const PhrasePattern* anchor_phrase = nullptr;
      for (const PhrasePattern& phrase : alternative.required) {
        bool holds_anchor = false;
        for (size_t w = 0; w < phrase.words.size(); ++w) {
          const bool prefix_word = phrase.prefix && w + 1 == phrase.words.size();
          holds_anchor = holds_anchor || key_of(phrase, w) == anchor_key ||
                         (!anchor.prefix && prefix_word && anchor.text.starts_with(phrase.words[w]));
        }
        if (!holds_anchor) continue;
        const auto [a, b] = near(phrase.words.size());
        const std::vector<size_t> around(lettered.begin() + static_cast<std::ptrdiff_t>(a),
                                         lettered.begin() + static_cast<std::ptrdiff_t>(b));
        if (piece_absent(phrase, 0, phrase.words.size(), *window, around)) continue;
        anchor_phrase = &phrase;
        break;
      }
      if (!anchor_phrase) continue;
      size_t r0 = first, r1 = stop;
      if (alternative.required.size() == 1) {
        const auto [a, b] = near(anchor_phrase->words.size());
        r0 = lettered[a];
        r1 = lettered[b - 1] + 1;
      }
      if (!window->segments[*at].tokens.empty())
        for (HitCandidate& hit : confirm_candidate(*window, *at, anchor, alternative, within, r0, r1)) {
          if (alternative.after && hit.hit.start < *alternative.after) continue;
          if (alternative.before && !(hit.hit.start < *alternative.before)) continue;
          pending.push_back(std::move(hit));
        }
      if (!horizon && pending.size() + output.size() > MODEL_HIT_LIMIT) horizon = line->end + within;
    }
    flush_candidates(pending, flushed, output);
    return output;
  }

  LibraryDb& db_;
  std::vector<Line> lines_;
  std::map<int64_t, Vod> vods_;
};

// Words drawn by weight; a few spelled otherwise than they fold.
const std::vector<std::pair<std::string, int>>& vocabulary() {
  static const std::vector<std::pair<std::string, int>> words = {
      {"spam", 120},   {"eggs", 120},   {"ham", 80},   {"the", 100}, {"so", 60},
      {"we", 60},      {"ha", 50},      {"Spam,", 10}, {"spám", 5},  {"EGGS!", 5},
      {"eggshell", 8}, {"spamalot", 6}, {"don't", 10}, {"zebra", 1}, {"yak", 1},
      {"quail", 2},    {"...", 4},      {"alpha", 60}, {"beta", 60}};
  return words;
}

// VODs of several sizes, small ones first in the library order so that a
// search walks several of them; one VOD's middle written again after the
// rest, as a stretch transcribed anew is, so its ids run out of time order.
void fill_library(testing::SearchLibrary& library, std::mt19937& random) {
  const int sizes[] = {150, 600, 1200, 3500, 2500, 2000, 1500};
  std::vector<int> weights;
  for (const auto& [word, weight] : vocabulary()) weights.push_back(weight);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  library.rows.exec("BEGIN");
  for (int v = 0; v < static_cast<int>(std::size(sizes)); ++v) {
    // Two VODs share a place in the library order.
    const int64_t vod =
        library.add_vod("model" + std::to_string(v), "chan" + std::to_string(v % 3), v == 2 ? 1 : v);
    double clock = 0, previous_start = 0;
    std::vector<std::tuple<double, double, std::string, std::string>> written;
    for (int l = 0; l < sizes[v]; ++l) {
      std::vector<Word> words;
      std::string text;
      const int count = 1 + static_cast<int>(random() % 17);
      double t = clock;
      for (int w = 0; w < count; ++w) {
        const std::string& word = vocabulary()[pick(random)].first;
        const double length = 0.3 + 0.1 * static_cast<double>(random() % 4);
        words.push_back({word, t, t + length});
        text += (w ? " " : "") + word;
        t += length;
      }
      // Now and then a line whose words column holds none (its text stands
      // in), and one that starts with the line before it (its words after
      // that line's).
      const std::string words_json = random() % 50 == 0 ? "[]" : words_to_json(words);
      const double start = l % 97 == 1 ? previous_start : clock;
      library.rows.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?3, ?4, ?5)",
                        vod, start, t, text, words_json);
      written.emplace_back(start, t, text, words_json);
      previous_start = start;
      clock = t + 0.1 * static_cast<double>(random() % 20);
    }
    if (v == 3) {
      library.rows.exec("DELETE FROM segments WHERE vod_id = ?1 AND start >= ?2 AND start < ?3", vod,
                        std::get<0>(written[1000]), std::get<0>(written[1400]));
      for (size_t l = 1000; l < 1400; ++l)
        library.rows.exec(
            "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?3, ?4, ?5)", vod,
            std::get<0>(written[l]), std::get<1>(written[l]), std::get<2>(written[l]),
            std::get<3>(written[l]));
    }
  }
  // As the transcript writers do.
  ASSERT_TRUE(refresh_segment_edges(library.rows.conn()));
  library.rows.exec("COMMIT");
}

TEST(SearchModel, TranscriptAnswersAreTheModelsOnAGeneratedLibrary) {
  testing::SearchLibrary library;
  std::mt19937 random(75);
  fill_library(library, random);
  Model model(library.rows.db());
  const int64_t big = library.rows.scalar("SELECT vod_id FROM vod_order WHERE position = 3");
  const std::string whole[] = {
      // Phrases of words in thousands of lines, quoted and as typed.
      "\"spam eggs\"", "spam eggs", "spam eg", "\"eggs spam\"", "\"spam eggs ham\"", "\"spam spam\"",
      "\"ha ha\"", "\"alpha beta\"", "alpha be", "\"the spam\" \"eggs so\"", "(spam OR ham) eggs",
      "spám EGGS within:3s", "\"spam eggs\" after:10m before:40m",
      // Words, prefixes and excluded words; filters alone.
      "spam", "sp", "spa", "spamal", "zebra", "zeb", "zebra ha", "yak OR zebra", "quail within:2s",
      "zebra after:30m", "before:1h zeb", "spam -eggs", "ham -spam", "zebra -quail", "spam -zebra",
      "spam -\"eggs ham\"", "-spam in:audio", "after:10m before:20m", "-spam"};
  const std::string in_one_vod[] = {"\"spam eggs\"", "spam eggs", "zebra", "spam -eggs"};
  struct Case {
    std::string query;
    std::optional<int64_t> vod;
  };
  std::vector<Case> cases;
  for (const std::string& query : whole) cases.push_back({query, std::nullopt});
  for (const std::string& query : in_one_vod) cases.push_back({query, big});
  for (const auto& c : cases) {
    SearchFilter filter;
    filter.vod_id = c.vod;
    filter.chat = false;
    auto answer = search_library(library.rows.db(), c.query, filter);
    ASSERT_TRUE(answer) << c.query << ": " << answer.error().text();
    std::vector<std::string> shown;
    if (answer->query.error) {
      shown = {"! " + *answer->query.error};
    } else {
      shown = testing::show_hits(*answer);
      shown.push_back(answer->truncated ? "truncated" : "whole");
    }
    const std::vector<std::string> expected = model.answer(c.query, c.vod);
    EXPECT_EQ(shown, expected) << c.query << (c.vod ? " in one VOD" : "");
    EXPECT_TRUE(expected.size() > 1 || expected.front().starts_with("! "))
        << c.query << ": the case finds nothing";
  }
}

std::vector<std::string> shown_answer(LibraryDb& db, const std::string& query) {
  SearchFilter filter;
  filter.chat = false;
  auto answer = search_library(db, query, filter);
  EXPECT_TRUE(answer) << query << ": " << answer.error().text();
  if (!answer) return {};
  std::vector<std::string> shown = testing::show_hits(*answer);
  shown.push_back(answer->truncated ? "truncated" : "whole");
  return shown;
}

// A library from before the lines' edges were kept gets them on opening,
// and phrases (across lines, overlapping, with a prefix, with words that
// fold) are answered from them as from the lines themselves.
TEST(SearchModel, PhrasesAreAnsweredFromTheLinesEdgesAsFromTheLines) {
  testing::SearchLibrary library;
  std::mt19937 random(76);
  fill_library(library, random);
  // The same library in the format before: its edges and their triggers gone.
  ASSERT_TRUE(library.rows.conn().execute(
      "DROP TRIGGER segment_edges_ai; DROP TRIGGER segment_edges_ad; DROP TRIGGER segment_edges_au; "
      "DROP TABLE segment_edges; DROP TABLE segment_edges_unmade; PRAGMA user_version = 51"));
  LibraryDb upgraded = library.rows.open_again();
  EXPECT_EQ(upgraded.conn.query_int64("SELECT count(*) FROM segment_edges").value(),
            upgraded.conn.query_int64("SELECT count(*) FROM segments").value());
  EXPECT_EQ(upgraded.conn.query_int64("SELECT count(*) FROM segment_edges_unmade").value(), 0);

  const std::string phrases[] = {"\"spam eggs\"",     "spam eggs",      "spam eg",     "\"eggs spam\"",
                                 "\"spam eggs ham\"", "\"spam spam\"",  "\"ha ha\"",   "\"alpha beta\"",
                                 "alpha be",          "\"don't spam\"", "Spám, EGGS!", "\"the eggs\" -ham"};
  std::map<std::string, std::vector<std::string>> from_edges;
  for (const std::string& phrase : phrases) from_edges[phrase] = shown_answer(upgraded, phrase);
  // The answers are read from the edges: ones that rule out every line
  // ending with a word tell other answers.
  ASSERT_TRUE(
      upgraded.conn.execute("BEGIN; UPDATE segment_edges SET before_last = 'zzz' WHERE before_last != ''"));
  EXPECT_NE(shown_answer(upgraded, "\"spam eggs\""), from_edges["\"spam eggs\""]);
  ASSERT_TRUE(upgraded.conn.execute("ROLLBACK"));
  ASSERT_TRUE(upgraded.conn.execute("DELETE FROM segment_edges"));
  for (const std::string& phrase : phrases) {
    const std::vector<std::string> from_lines = shown_answer(upgraded, phrase);
    EXPECT_EQ(from_edges[phrase], from_lines) << phrase;
    EXPECT_GT(from_lines.size(), 1u) << phrase << ": the case finds nothing";
  }
}

}  // namespace search_model
}  // namespace wq
