// Random sequences of model operations on a real library: after every step
// the library is sound (integrity, foreign keys), piece counts are exact,
// sibling positions dense, pieces inside their VODs, revisions never fall,
// and an operation that fails leaves the library as it was.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>

#include "core/bars/bar_clips.h"
#include "core/clipboard/paste.h"
#include "core/clips/clip_content.h"
#include "core/clips/piece_ops.h"
#include "core/clips/revision_check.h"
#include "core/clips/testing/model_fixture.h"
#include "core/edits/put_into_edit.h"
#include "core/edits/remove_stretch.h"
#include "core/history/doc_snapshot.h"
#include "core/history/history_restore.h"
#include "core/marks/clip_marks.h"

namespace wq {
namespace {

// Owns the library, the random engine and the counters of one run. Each call of step() takes the
// state beforehand, performs one random operation, checks the invariants, and for a success takes
// the changed documents back and forward again. The library carries over from step to step, so
// later operations work on whatever earlier ones left.
class ModelRun {
 public:
  // The seed fixes the engine's output, so a failing step can be repeated with the same build.
  // Another compiler or standard library may draw differently, as the distributions and the
  // evaluation order of arguments are not fixed by the standard.
  explicit ModelRun(uint32_t seed) : random_(seed) {
    // Starts are drawn up to 120 s, so the 30 s VOD is often overshot and the 240 s one is not.
    for (const double duration : {100.0, 240.0, 30.0})
      vods_.push_back(library_.add_vod(std::to_string(duration), duration));
    for (int i = 0; i < 3; ++i) library_.new_edit("edit " + std::to_string(i));
  }

  void step(int number) {
    const std::string before = digest();
    const auto revisions = revisions_now();
    const auto documents_before = documents();
    const Result<void> outcome = random_operation();
    // Built after the operation because done() sets last_ while it runs.
    SCOPED_TRACE("step " + std::to_string(number) + ": " + last_);
    // A success that altered nothing, such as a step with nothing to work on, does not count
    // towards the total the test asks for.
    if (outcome && digest() != before) ++changed_;
    if (!outcome) {
      // A refused operation must have rolled back everything, and must not leave its transaction
      // open for the next step.
      EXPECT_EQ(digest(), before) << outcome.error().text();
      EXPECT_FALSE(library_.conn().in_transaction());
    }
    check_invariants(revisions);
    // Leaves every document redone, so the next step starts from the operation's outcome and not
    // from its undo.
    if (outcome) undo_and_redo(documents_before);
  }

 private:
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }
  // The distribution includes its upper bound, hence count - 1. A count of 0 would wrap around to
  // the largest size_t, so callers make sure there is something to pick from.
  size_t below(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random_); }
  template <typename T>
  T pick(const std::vector<T>& values) {
    return values[below(values.size())];
  }
  // Reads the first column of each row; a failing step ends the list just as the last row does.
  std::vector<int64_t> ids(std::string_view sql) {
    auto statement = library_.conn().prepare(sql);
    std::vector<int64_t> result;
    while (statement->step().value_or(false)) result.push_back(statement->column_int64(0));
    return result;
  }
  std::vector<int64_t> edits() {
    return ids("SELECT id FROM clips WHERE position IS NOT NULL AND whole_of IS NULL");
  }
  // Edits and bar clips alike, but not the rows that stand for a whole VOD.
  std::vector<int64_t> clips() { return ids("SELECT id FROM clips WHERE whole_of IS NULL"); }
  std::vector<int64_t> pieces() { return ids("SELECT id FROM items WHERE kind = 'piece'"); }
  std::vector<int64_t> items() { return ids("SELECT id FROM items"); }
  std::vector<int64_t> marks() { return ids("SELECT id FROM marks"); }

  // Everything the model writes, as text.
  std::string digest() {
    // In SQLite, joining text with NULL gives NULL, and group_concat skips NULL, so a nullable
    // column without ifnull would make its whole row vanish from the digest. A table without rows
    // gives NULL as a whole, which becomes an empty string.
    std::string text;
    for (const char* sql :
         {"SELECT group_concat(id || ',' || title || ',' || revision || ',' || ifnull(bar_of, '') || "
          "',' || ifnull(bar_position, '') || ',' || shown, ';') FROM clips",
          "SELECT group_concat(id || ',' || clip_id || ',' || ifnull(parent, '') || ',' || position || "
          "',' || ifnull(start, '') || ',' || ifnull(end, '') || ',' || struck, ';') FROM items",
          "SELECT group_concat(id || ',' || clip_id || ',' || vod_id || ',' || at || ',' || "
          "ifnull(end_at, ''), ';') FROM marks",
          "SELECT group_concat(clip_id || status, ';') FROM renders"})
      text += library_.conn().query_text(sql).value().value_or("") + "|";
    return text;
  }
  // Every document (each VOD, and each clip or edit as a document of its
  // own) as undo snapshots it.
  std::map<std::pair<int, int64_t>, DocSnapshot> documents() {
    // The first half of the key is 0 for a VOD and 1 for a clip, because a VOD and a clip can have
    // the same id. A document whose snapshot fails or is empty is left out.
    std::map<std::pair<int, int64_t>, DocSnapshot> all;
    for (const int64_t vod : vods_) {
      auto snapshot = snapshot_clip(library_.db(), Doc{Doc::Kind::vod, vod});
      if (snapshot && *snapshot) all.emplace(std::pair(0, vod), std::move(**snapshot));
    }
    for (const int64_t clip : clips()) {
      auto snapshot = snapshot_clip(library_.db(), Doc{Doc::Kind::edit, clip});
      if (snapshot && *snapshot) all.emplace(std::pair(1, clip), std::move(**snapshot));
    }
    return all;
  }
  // What a restore puts back of a document, without the ids that clips made
  // anew take: its marks or content, and its bar's shown clips in bar order.
  static std::string restored_state(const DocSnapshot& snapshot) {
    std::string text;
    auto add_content = [&](const ClipContent& content) {
      text += content.title + "{";
      for (const ContentItem& item : content.items) {
        // A missing value is written as a dash, so that it differs from a stored 0.
        text += "(" + (item.parent ? std::to_string(*item.parent) : "-") + " " +
                (item.vod_id ? std::to_string(*item.vod_id) : "-") + " " +
                (item.start ? std::to_string(*item.start) : "-") + " " +
                (item.end ? std::to_string(*item.end) : "-") + " " + item.title;
        for (const auto& [from, to] : item.struck)
          text += " " + std::to_string(from) + ":" + std::to_string(to);
        text += ")";
      }
      for (const MarkRow& mark : content.marks)
        text += "[" + mark.kind + " " + std::to_string(mark.vod_id) + " " + std::to_string(mark.at) + " " +
                mark.text.value_or("-") + "]";
      text += "}";
    };
    for (const VodMarkRow& mark : snapshot.marks)
      text += "[" + mark.kind + " " + std::to_string(mark.at) + " " + mark.text.value_or("-") + "]";
    if (snapshot.form == DocSnapshot::Form::clip) add_content(snapshot.content);
    text += " bar:";
    // Clips are written in the order of the snapshot, so two that swapped places on the bar give a
    // different text.
    for (const BarClipSnapshot& clip : snapshot.bar_clips) {
      text += clip.title + "=";
      add_content(clip.content);
    }
    return text;
  }
  // Each document the step changed, taken back to before it and brought
  // forward again as undo and redo do: both sides come back whole, the order
  // of the bar included.
  void undo_and_redo(const std::map<std::pair<int, int64_t>, DocSnapshot>& before) {
    const auto after = documents();
    for (const auto& [key, was] : before) {
      auto now = after.find(key);
      // Only documents that exist on both sides of the step are tried: one the step deleted is
      // skipped here, and one it created is not in the earlier map.
      if (now == after.end() || same_doc_state(was, now->second)) continue;
      const Doc doc{key.first == 0 ? Doc::Kind::vod : Doc::Kind::edit, key.second};
      const ClipEncoding encoding{ClipCodec::h264, ClipQuality::standard};
      // Takes a fresh snapshot after each restore. The text "gone" can't pass for a real state,
      // since restored_state() always writes " bar:".
      auto state_now = [&]() -> std::string {
        auto snapshot = snapshot_clip(library_.db(), doc);
        return snapshot && *snapshot ? restored_state(**snapshot) : "gone";
      };
      // The state to leave comes before the state to reach, and the redo below swaps the two. The
      // outcome is compared as text, because clips made anew have other ids than in the snapshot.
      auto undone = in_model_transaction(library_.db(), [&] {
        return restore_document(library_.db(), doc, now->second, was, {}, encoding);
      });
      // A failed ASSERT leaves only this function; the loop in the test then stops at its
      // HasFailure() check.
      ASSERT_TRUE(undone) << "undo: " << undone.error().text();
      EXPECT_EQ(state_now(), restored_state(was)) << "undo of document " << key.first << "/" << key.second;
      auto redone = in_model_transaction(library_.db(), [&] {
        return restore_document(library_.db(), doc, was, now->second, {}, encoding);
      });
      ASSERT_TRUE(redone) << "redo: " << redone.error().text();
      EXPECT_EQ(state_now(), restored_state(now->second))
          << "redo of document " << key.first << "/" << key.second;
      ++restored_;
    }
  }

  // Covers every clips row, the whole-VOD ones included, unlike clips().
  std::map<int64_t, int64_t> revisions_now() {
    std::map<int64_t, int64_t> revisions;
    for (const int64_t clip : ids("SELECT id FROM clips")) revisions[clip] = library_.revision(clip);
    return revisions;
  }

  void check_invariants(const std::map<int64_t, int64_t>& before) {
    EXPECT_EQ(library_.conn().query_text("PRAGMA integrity_check").value(), "ok");
    EXPECT_TRUE(ids("PRAGMA foreign_key_check").empty());
    // Compares the stored pieces count of each VOD with the items that really refer to it, and
    // counts the VODs where they differ.
    EXPECT_EQ(
        library_.scalar("SELECT count(*) FROM vods v WHERE pieces != (SELECT count(*) FROM items i WHERE "
                        "i.vod_id = v.id)"),
        0);
    for (const int64_t clip : ids("SELECT id FROM clips"))
      EXPECT_TRUE(library_.positions_dense(clip)) << clip;
    // An end may lie one flick past the VOD's duration, which leaves room for rounding when
    // seconds become flicks. The join passes over groups, which have no VOD, and an open end is
    // not checked.
    EXPECT_EQ(
        library_.scalar("SELECT count(*) FROM items i JOIN vods v ON v.id = i.vod_id WHERE i.start < 0 OR "
                        "(i.end IS NOT NULL AND (i.end <= i.start OR i.end > ?1 * v.duration + 1))",
                        FLICKS),
        0);
    EXPECT_EQ(library_.scalar("SELECT count(*) FROM marks WHERE end_at IS NOT NULL AND end_at < at"), 0);
    // Clips deleted by the step are skipped, and new ones have no earlier revision to compare
    // with. An unchanged revision is fine.
    for (const auto& [clip, revision] : before) {
      if (library_.scalar("SELECT count(*) FROM clips WHERE id = ?1", clip)) {
        EXPECT_GE(library_.revision(clip), revision);
      }
    }
  }

  // The operations return different result types, so the parameter is auto and only success or
  // error is passed on. The operation itself has already run as an argument by the time the name
  // is recorded.
  Result<void> done(const char* name, auto result) {
    last_ = name;
    if (!result) return fail(std::move(result.error()));
    return {};
  }

  Result<void> random_operation() {
    LibraryDb& db = library_.db();
    const int64_t vod = pick(vods_);
    // Drawn to go wrong at times: a start may be negative or past the VOD's end, and a length may
    // be close to 0.
    const double start = uniform(-5, 120), length = uniform(0, 40);
    // Sixteen equally likely choices, the default standing for 15. A case that finds nothing to
    // work on returns success and leaves the library alone.
    switch (below(16)) {
      case 0: {
        Put put{Put::Kind::range, vod, start, start + length, std::nullopt, 0, 0, 0};
        return done("put range", put_items_in_edit(db, pick(edits()), {put}, {below(2) == 0, below(4)}));
      }
      case 1: {
        Put put{Put::Kind::highlight, vod, start, start + length, "h", 0, 0, 0};
        return done("put highlight",
                    put_items_in_edit(db, pick(edits()), {put}, {below(2) == 0, std::nullopt}));
      }
      case 2: {
        // The clip to put may be the very edit it goes into, so putting an edit into itself is
        // part of the mix.
        Put put{Put::Kind::clip, 0, 0, 0, std::nullopt, pick(clips()), 0, 0};
        return done("put clip", put_items_in_edit(db, pick(edits()), {put}, {below(2) == 0, below(3)}));
      }
      case 3: {
        // Chosen first because half the time the same edit is both the source of the span and its
        // target. Dividing the start by 4 gives -1.25 to 30, which fits the short timelines of
        // edits better.
        const int64_t edit = pick(edits());
        Put put{Put::Kind::span,   0, 0, 0, std::nullopt, below(2) ? edit : pick(clips()), start / 4,
                start / 4 + length};
        return done("put span", put_items_in_edit(db, edit, {put}, {below(2) == 0, below(3)}));
      }
      case 4:
        if (pieces().empty()) return {};
        // The longest VOD has 240 s, so some split points lie beyond any piece.
        return done("split", split_piece_at(db, pick(pieces()), uniform(0, 250)));
      case 5:
        if (pieces().empty()) return {};
        return done("trim", trim_piece_range(db, pick(pieces()), start, start + length));
      case 6:
        if (items().empty()) return {};
        // Takes groups as well as pieces, and the target index may exceed the number of siblings.
        return done("move", move_piece_to(db, pick(items()), below(5)));
      case 7:
        if (items().empty()) return {};
        return done("remove item", remove_piece_from_clip(db, pick(items())));
      case 8:
        return done("remove stretch", remove_edit_stretch(db, pick(edits()), start / 4, start / 4 + length));
      case 9:
        if (below(2))
          return done("mark on VOD",
                      add_vod_mark(db, vod, pick<std::string>({"cut", "chapter", "highlight"}), start, "m"));
        return done("mark on clip", add_clip_mark(db, pick(clips()), vod, "cut", start, std::nullopt));
      case 10: {
        if (marks().empty()) return {};
        const int64_t mark = pick(marks());
        // The length is never negative, so the new end does not come before the mark's start, as
        // check_invariants() demands.
        library_.exec("UPDATE marks SET end_at = at + ?2 WHERE id = ?1 AND end_at IS NULL", mark,
                      flicks_from_seconds(length));
        const int64_t clip = library_.scalar("SELECT clip_id FROM marks WHERE id = ?1", mark);
        return done("move mark", move_mark_in_clip(db, clip, std::nullopt, mark, vod, uniform(0, 30)));
      }
      case 11: {
        auto content = read_clip_content(db, pick(clips()));
        if (!content || !*content) return {};
        CopiedDoc doc{(*content)->title, (*content)->items, (*content)->marks,
                      below(2) ? CopiedDoc::Kind::clip : CopiedDoc::Kind::stretch};
        // Chosen independently of the paste kind, so both a bar and a timeline paste meet edits as
        // well as whole-VOD clips.
        const int64_t target = below(2) ? pick(edits()) : library_.whole_of(vod);
        return done("paste", paste_copied(db,
                                          {below(2) ? PasteTarget::Kind::bar : PasteTarget::Kind::timeline,
                                           target, std::nullopt, uniform(0, 60)},
                                          {doc}));
      }
      case 12:
        // Clamped to start at 0 or later and to last at least 1 s, yet it can still lie past the
        // end of the 30 s VOD.
        return done("range clip", create_range_clip_checked(
                                      db, "r", library_.whole_of(vod), below(2) == 0, std::max(0.0, start),
                                      std::max(0.0, start) + length + 1, vod, std::nullopt));
      case 13: {
        const auto bar = ids("SELECT id FROM clips WHERE bar_of IS NOT NULL");
        if (bar.empty()) return {};
        if (below(2)) return done("bounds", set_clip_bounds(db, pick(bar), start, start + length));
        return done(below(2) ? "hide" : "show",
                    below(2) ? hide_bar_clip(db, pick(bar)) : show_bar_clip(db, pick(bar)));
      }
      case 14:
        return done("edit range clip", add_edit_range_clip(db, pick(edits()), start / 4, start / 4 + length,
                                                           "e", below(2) == 0));
      default: {
        const auto bar = ids("SELECT id FROM clips WHERE bar_of IS NOT NULL");
        if (bar.empty()) return {};
        // Takes bar clips only, so the three edits remain; pick(edits()) relies on there being at
        // least one.
        return done("delete clip", delete_clip_row(db, pick(bar)));
      }
    }
  }

  testing::ModelLibrary library_;
  std::mt19937 random_;
  std::vector<int64_t> vods_;
  std::string last_;

 public:
  int changed_ = 0;   // steps that changed the library
  int restored_ = 0;  // documents taken back and forth
};

TEST(ModelProperty, RandomOperationsKeepTheLibrarySound) {
  ModelRun run(20261217);
  // Stops at the first failure, since later steps on a library that is already broken would only
  // bury the cause.
  for (int step = 0; step < 300 && !::testing::Test::HasFailure(); ++step) run.step(step);
  // Refusals and steps with nothing to work on are part of the mix, but most
  // steps must change the library.
  EXPECT_GT(run.changed_, 150);
  // Counts documents, not steps: one step can change several, and each is taken back and forth on
  // its own.
  EXPECT_GT(run.restored_, 100);
}

}  // namespace
}  // namespace wq
