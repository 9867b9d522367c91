/*
 * Writes the rows of segment_edges as text, and beside them the rows worked out afresh from the
 * segments, so that a test can compare the two lists. The stored ids are read first, since they
 * decide whether a segment's expected row is kept or its id is listed as unstored.
 */
#include "core/store/testing/segment_edges_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "core/base/fold_text.h"
#include "core/base/number_text.h"

namespace wq::testing {
namespace {

struct Line {
  int64_t id, vod;
  double start, end;
  std::string text, words;
};

// NULL becomes "-", and a real goes through shortest_decimal as in the expected rows. The type is
// asked for before the value is read, since a converting read would make it unreliable.
std::string shown(const sql::Statement& row, int column) {
  if (row.column_is_null(column)) return "-";
  if (sqlite3_column_type(row.handle(), column) == SQLITE_FLOAT)
    return shortest_decimal(sqlite3_column_double(row.handle(), column));
  return row.column_text(column);
}

// Looks only at the last entry of `words`: if that folds to nothing the result is "", even when
// earlier entries have tokens. A line whose text has no tokens returns before its JSON is parsed.
std::string last_token(const Line& line) {
  if (fold_text(line.text).empty()) return "";
  const nlohmann::json words = nlohmann::json::parse(line.words);
  if (words.empty()) return "";
  const std::vector<std::string> tokens = fold_text(words.back().at("text").get<std::string>());
  return tokens.empty() ? "" : tokens.back();
}

}  // namespace

SegmentEdgesState segment_edges_state(sql::Connection& conn) {
  SegmentEdgesState state;
  std::map<int64_t, bool> stored_ids;
  {
    auto rows = conn.prepare(
        "SELECT id, vod_id, start, end, has_before, before_end, before_last FROM segment_edges ORDER BY id");
    EXPECT_TRUE(rows);
    while (rows->step().value_or(false)) {
      std::string row;
      for (int c = 0; c < 7; ++c) row += (c ? " " : "") + shown(*rows, c);
      state.stored.push_back(row);
      stored_ids[rows->column_int64(0)] = true;
    }
  }
  std::vector<Line> lines;
  {
    auto rows = conn.prepare("SELECT id, vod_id, start, end, text, words FROM segments");
    EXPECT_TRUE(rows);
    while (rows->step().value_or(false))
      lines.push_back({rows->column_int64(0), rows->column_int64(1), sqlite3_column_double(rows->handle(), 2),
                       sqlite3_column_double(rows->handle(), 3), rows->column_text(4), rows->column_text(5)});
  }
  // The id settles the order of lines with the same start, so the line before is well defined.
  std::ranges::sort(lines, {}, [](const Line& l) { return std::tuple(l.vod, l.start, l.id); });
  // Keyed by id, which brings the rows from VOD and start order into the id order of `stored`.
  std::map<int64_t, std::string> expected;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    // The first line of each VOD has none before it, so its row ends in "0 - -", matching two NULL
    // columns.
    const bool before = i > 0 && lines[i - 1].vod == line.vod;
    std::string row = std::to_string(line.id) + " " + std::to_string(line.vod) + " " +
                      shortest_decimal(line.start) + " " + shortest_decimal(line.end) + " " +
                      (before ? "1" : "0");
    row += before ? " " + shortest_decimal(lines[i - 1].end) + " " + last_token(lines[i - 1]) : " - -";
    // A line without a stored row still counts as the line before its successor.
    if (stored_ids.contains(line.id))
      expected[line.id] = row;
    else
      state.unstored.push_back(std::to_string(line.id));
  }
  for (auto& [id, row] : expected) state.from_lines.push_back(row);
  // Sorted as numbers, since as text "10" would come before "9".
  std::ranges::sort(state.unstored, {}, [](const std::string& id) { return std::stoll(id); });
  {
    auto rows = conn.prepare("SELECT id FROM segment_edges_unmade ORDER BY id");
    EXPECT_TRUE(rows);
    while (rows->step().value_or(false)) state.unmade.push_back(rows->column_text(0));
  }
  return state;
}

}  // namespace wq::testing
