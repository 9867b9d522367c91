/*
 * Fills segment_edges for the lines listed as unmade, taking the facts about the preceding line
 * from the segments table. The folded token comes from last_written_token, which parses only the
 * final object of the words JSON and gives up on any other form. SQL reaches it through
 * wq_last_written_token, so refresh_segment_edges needs a connection where
 * register_segment_edge_functions has run.
 */
#include "core/store/segment_edges.h"

#include <sqlite3.h>

#include <cstring>

#include "core/base/fold_text.h"
#include "core/base/utf8.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

// A JSON number without exponent, of at most 300 digits before and after the
// point: one the transcript search's own reading always takes.
bool skip_plain_number(std::string_view text, size_t& at) {
  // Works on a copy, so a refusal leaves `at` unmoved.
  size_t i = at;
  if (i < text.size() && text[i] == '-') ++i;
  const auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  const size_t first = i;
  const size_t whole = digits();
  // A leading zero may only stand alone: 0 and 0.5 pass, 01 does not.
  if (whole == 0 || whole > 300 || (whole > 1 && text[first] == '0')) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t fraction = digits();
    if (fraction == 0 || fraction > 300) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) return false;
  at = i;
  return true;
}

// Needs `at` within the text, since the unsigned subtraction would wrap otherwise.
bool skip_literal(std::string_view text, size_t& at, std::string_view literal) {
  if (text.size() - at < literal.size() || text.compare(at, literal.size(), literal) != 0) return false;
  at += literal.size();
  return true;
}

void last_written_token_function(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) != SQLITE_TEXT || sqlite3_value_type(arguments[1]) != SQLITE_TEXT) {
    sqlite3_result_null(context);
    return;
  }
  const auto view = [](sqlite3_value* value) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return std::string_view(data ? data : "", static_cast<size_t>(sqlite3_value_bytes(value)));
  };
  const std::string_view text = view(arguments[0]);
  if (!is_valid_utf8(text)) {
    sqlite3_result_null(context);
    return;
  }
  std::string token;
  // Without a word character in the text the words are not parsed, and the answer is an empty
  // string, not NULL.
  if (has_word_character(text)) token = last_written_token(view(arguments[1])).value_or(std::string());
  // SQLITE_TRANSIENT makes SQLite copy the bytes, as `token` dies on return.
  sqlite3_result_text64(context, token.data(), token.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

std::optional<std::string> last_written_token(std::string_view words_json) {
  constexpr std::string_view OPEN = R"({"text":")";
  // Searching from the end finds the last object. A word cannot imitate this opening in valid
  // JSON, where quotes inside a string are escaped.
  size_t at = words_json.rfind(OPEN);
  if (at == std::string_view::npos || at == 0 || (words_json[at - 1] != '[' && words_json[at - 1] != ','))
    return std::nullopt;
  at += OPEN.size();
  const size_t begin = at;
  while (at < words_json.size()) {
    const auto c = static_cast<unsigned char>(words_json[at]);
    // Escapes are not decoded: a backslash ends the scan, and the check below then answers none.
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++at;
  }
  if (at >= words_json.size() || words_json[at] != '"') return std::nullopt;
  const std::string_view word = words_json.substr(begin, at - begin);
  if (!is_valid_utf8(word)) return std::nullopt;
  ++at;
  if (!skip_literal(words_json, at, R"(,"start":)") || !skip_plain_number(words_json, at) ||
      !skip_literal(words_json, at, R"(,"end":)") || !skip_plain_number(words_json, at) ||
      !skip_literal(words_json, at, "}]") || at != words_json.size())
    return std::nullopt;
  std::optional<std::string> last;
  // Each token overwrites the one before, so rock'n'roll leaves "roll", and a word without tokens
  // leaves none.
  fold_text_spans_to(word, [&](std::string_view folded, size_t, size_t) { last.emplace(folded); });
  return last;
}

Result<void> register_segment_edge_functions(sqlite3* db) {
  if (sqlite3_create_function_v2(db, "wq_last_written_token", 2,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 last_written_token_function, nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  return {};
}

Result<bool> any_segment_edges_unmade(sql::Connection& conn) {
  WQ_TRY(const auto listed, conn.query_int64("SELECT 1 FROM segment_edges_unmade LIMIT 1"));
  return listed.has_value();
}

Result<void> refresh_segment_edges(sql::Connection& conn) {
  WQ_TRY(const bool listed, any_segment_edges_unmade(conn));
  if (!listed) return {};
  // The subquery picks the greatest (start, id) below the line's own, so of two lines starting at
  // 4 the lower id comes first. The LEFT JOIN keeps a VOD's first line, with has_before 0 and
  // NULLs. A listed id whose line is gone joins nothing and gets no row.
  WQ_CHECK(conn.run(
      "INSERT OR REPLACE INTO segment_edges (id, vod_id, start, end, has_before, before_end, before_last)\n"
      "  SELECT s.id, s.vod_id, s.start, s.end, p.id IS NOT NULL, p.end,\n"
      "    CASE WHEN typeof(p.start) IN ('integer', 'real') AND typeof(p.end) IN ('integer', 'real')\n"
      "      THEN wq_last_written_token(p.text, p.words) END\n"
      "  FROM segment_edges_unmade u JOIN segments s ON s.id = u.id\n"
      "  LEFT JOIN segments p ON p.id = (SELECT id FROM segments WHERE vod_id = s.vod_id\n"
      "      AND (start, id) < (s.start, s.id) ORDER BY start DESC, id DESC LIMIT 1)"));
  // The list is emptied last because the insert reads it; if the insert fails, the ids stay
  // listed.
  return conn.run("DELETE FROM segment_edges_unmade");
}

}  // namespace wq
