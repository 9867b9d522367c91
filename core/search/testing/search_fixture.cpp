/*
 * Writes test rows straight into a library file and renders search answers as short strings to
 * compare. Lines and chat take the VOD id that add_vod returns, so it is called first.
 */
#include "core/search/testing/search_fixture.h"

#include <cstdio>
#include <sstream>

#include "core/search/query.h"
#include "core/store/segment_edges.h"
#include "core/transcripts/words_json.h"

namespace wq::testing {

int64_t SearchLibrary::add_vod(const std::string& platform_id, const std::string& channel, int64_t position) {
  const int64_t vod = rows.add_vod(platform_id);
  rows.exec("UPDATE vods SET channel = ?2 WHERE id = ?1", vod, channel);
  // The position is stored on the clip whose whole_of is this VOD; without such a clip the update
  // changes nothing.
  rows.exec("UPDATE clips SET position = ?2 WHERE whole_of = ?1", vod, position);
  return vod;
}

int64_t SearchLibrary::add_line(int64_t vod, double start, const std::string& text, double per_word) {
  std::vector<Word> words;
  double at = start;
  for (const std::string& piece : split_at_white_space(text)) {
    words.push_back({piece, at, at + per_word});
    at += per_word;
  }
  // "a b c" at 5 with 0.5 per word ends at 6.5; text without words still lasts one per_word,
  // ending at 5.5.
  rows.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?3, ?4, ?5)", vod, start,
            words.empty() ? start + per_word : at, text, words_to_json(words));
  const int64_t id = rows.last_id();
  // The phrase walk rules out candidates by their segment_edges rows, so these are refreshed after
  // each insert.
  if (!refresh_segment_edges(rows.db().conn)) std::abort();
  return id;
}

int64_t SearchLibrary::add_chat(int64_t vod, double time, const std::string& author, const std::string& text,
                                const std::string& color) {
  // Without a color the column is left out, not stored as an empty string.
  if (color.empty())
    rows.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, ?2, ?3, ?4, '[]')", vod, time,
              author, text);
  else
    rows.exec("INSERT INTO chat (vod_id, time, author, color, text, parts) VALUES (?1, ?2, ?3, ?4, ?5, '[]')",
              vod, time, author, color, text);
  return rows.last_id();
}

std::string show_hit(const SearchHit& hit) {
  // Default stream precision keeps six significant digits: 12345.67 shows as 12345.7.
  std::ostringstream out;
  out << hit.vod_id << (hit.source == HitSource::speech ? " speech " : " chat ") << hit.time << "-" << hit.end
      << " " << hit.lines << " ";
  if (hit.author) out << *hit.author << ": ";
  for (const HitPart& part : hit.parts) out << (part.hit ? "[" + part.text + "]" : part.text);
  return out.str();
}

std::vector<std::string> show_hits(const SearchAnswer& answer) {
  std::vector<std::string> shown;
  for (const SearchHit& hit : answer.hits) shown.push_back(show_hit(hit));
  return shown;
}

}  // namespace wq::testing
