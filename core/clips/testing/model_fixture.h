/*
 * Fills the clip tables of a real test library and reads them back for assertions. Clips are made
 * through new_clip_row, while items and marks are inserted with plain SQL, so a test can set up
 * arrangements without going through the model's own operations. Times are passed in seconds and
 * stored as flicks, and each insert returns the new row's id for use in later calls.
 */
#pragma once
// A real library for tests of the clip model, with short ways to make edits,
// bar clips, pieces, groups and marks and to read back what the model wrote.

#include <gtest/gtest.h>

#include <cmath>

#include <optional>
#include <string>
#include <vector>

#include "core/base/flicks.h"
#include "core/clips/clip_rows.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/testing/row_fixture.h"

namespace wq::testing {

class ModelLibrary : public RowLibrary {
 public:
  int64_t whole_of(int64_t vod) { return scalar("SELECT id FROM clips WHERE whole_of = ?1", vod); }
  int64_t new_edit(const std::string& title = "edit") {
    return made(new_clip_row(conn(), title, std::nullopt));
  }
  int64_t new_bar_clip(int64_t owner, const std::string& title = "clip") {
    return made(new_clip_row(conn(), title, owner));
  }
  // The position is stored as given and defaults to 0, so a test with several siblings has to
  // number them itself. A missing `end` is stored as NULL, and `struck` is the column's JSON text,
  // with its bounds in flicks rather than seconds.
  int64_t piece(int64_t clip, int64_t vod, double start, std::optional<double> end, int64_t position = 0,
                std::optional<int64_t> parent = std::nullopt, const std::string& struck = "[]",
                const std::string& title = "") {
    std::optional<int64_t> end_flicks;
    if (end) end_flicks = flicks_from_seconds(*end);
    exec(
        "INSERT INTO items (clip_id, parent, position, kind, vod_id, start, end, struck, title) VALUES (?1, "
        "?2, ?3, "
        "'piece', ?4, ?5, ?6, ?7, ?8)",
        clip, parent, position, vod, flicks_from_seconds(start), end_flicks, struck, title);
    return last_id();
  }
  // The returned id is what nested pieces and groups take as their `parent`.
  int64_t group(int64_t clip, int64_t position, const std::string& title,
                std::optional<int64_t> parent = std::nullopt) {
    exec("INSERT INTO items (clip_id, parent, position, kind, title) VALUES (?1, ?2, ?3, 'group', ?4)", clip,
         parent, position, title);
    return last_id();
  }
  // A mark without an `end` or `text` stores NULL there, and created_at is fixed at 0 so that rows
  // do not depend on the clock.
  int64_t mark(int64_t clip, int64_t vod, const std::string& kind, double at,
               std::optional<double> end = std::nullopt, std::optional<std::string> text = std::nullopt) {
    std::optional<int64_t> end_flicks;
    if (end) end_flicks = flicks_from_seconds(*end);
    exec(
        "INSERT INTO marks (clip_id, vod_id, kind, at, end_at, text, created_at) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, 0)",
        clip, vod, kind, flicks_from_seconds(at), end_flicks, text);
    return last_id();
  }
  int64_t revision(int64_t clip) { return scalar("SELECT revision FROM clips WHERE id = ?1", clip); }
  // The clip's pieces in play order as (VOD, start, end) in seconds.
  std::vector<std::tuple<int64_t, double, double>> pieces(int64_t clip) {
    std::vector<std::tuple<int64_t, double, double>> result;
    auto tree = clip_item_tree(db(), clip);
    EXPECT_TRUE(tree) << tree.error().text();
    for (const TreePiece& piece : *tree) result.emplace_back(piece.vod_id, piece.start, piece.end);
    return result;
  }
  // The clip's sibling positions run 0, 1, 2, … with no gap or repeat.
  bool positions_dense(int64_t clip) {
    // Counts the items whose position differs from the number of siblings before them, with ties
    // ordered by id. Positions 0, 2 give one mismatch, because the second item has one sibling
    // before it; 0, 0 also give one, because the later id expects 1. The parents are compared with
    // IS since top-level items have a NULL parent, which = would never match.
    return scalar("SELECT count(*) FROM items i WHERE clip_id = ?1 AND position != (SELECT count(*) FROM items s "
                  "WHERE s.clip_id = i.clip_id AND s.parent IS i.parent AND (s.position < i.position OR "
                  "(s.position = i.position AND s.id < i.id)))",
                  clip) == 0;
  }

 private:
  // Records a failed insert without stopping the test and returns 0 in place of an id. ASSERT_TRUE
  // would not compile here, as it returns without a value.
  int64_t made(Result<int64_t> id) {
    EXPECT_TRUE(id) << id.error().text();
    return id.value_or(0);
  }
};

}  // namespace wq::testing
