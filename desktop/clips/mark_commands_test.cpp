// The mark commands through the dispatcher on a real library: what each
// refuses and answers, where marks are stored on a VOD and on an edit, what
// the undo history records, and that taking a fresh mark back leaves the
// history as it was before the mark.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/flicks.h"
#include "core/history/change_history.h"
#include "core/vods/new_clip_row.h"
#include "desktop/clips/testing/clips_world.h"

namespace wq {
namespace {

using nlohmann::json;

// Each test gets a fresh library holding two 600-second VODs, so ids start from 1 and a test can
// expect exact ones. `vod` takes most of the marks; `other` is the second footage an edit can play
// from.
class MarkCommandsTest : public ::testing::Test {
 protected:
  MarkCommandsTest() {
    vod = world.add_file_vod(world.paths().root / "talk.mp4", 600);
    other = world.add_file_vod(world.paths().root / "walk.mp4", 600, "Walk");
  }

  Doc of_vod() const { return Doc{Doc::Kind::vod, vod}; }
  // The labels of a document's undo steps, oldest first. A document without steps gives an empty
  // list, so a test can also show that a refused call recorded nothing.
  std::vector<std::string> labels(const Doc& doc) {
    std::vector<std::string> out;
    for (const HistoryEntry& step : world.core->history.undo[doc]) out.push_back(step.label);
    return out;
  }
  // A null `kind` is left out of the call altogether, which makes the command fall back to "cut".
  // `text` is sent even when null, and reads the same as no text.
  json add(double time, json kind = nullptr, json text = nullptr) {
    json args = {{"vodId", vod}, {"time", time}, {"text", text}};
    if (!kind.is_null()) args["kind"] = kind;
    return world.json("add_mark", args);
  }
  // An edit playing [start, end) seconds of each VOD given, in order.
  int64_t new_edit(const std::vector<std::tuple<int64_t, double, double>>& pieces) {
    // The rows are written straight on the write connection, so its lock is held until the edit
    // and its pieces are complete.
    std::lock_guard lock(world.core->library.mutex);
    auto edit = new_clip_row(world.db().conn, "Edit", std::nullopt);
    EXPECT_TRUE(edit);
    int64_t position = 0;
    for (const auto& [piece_vod, start, end] : pieces) {
      // Positions count up from 0 in the order given, which is the play order. Start and end are
      // seconds of the VOD, not of the edit, and are stored in flicks.
      auto added = world.db().conn.run(
          "INSERT INTO items (clip_id, position, kind, vod_id, start, end) VALUES (?1, ?2, 'piece', ?3, ?4, ?5)",
          *edit, position++, piece_vod, flicks_from_seconds(start), flicks_from_seconds(end));
      EXPECT_TRUE(added);
    }
    return *edit;
  }
  // A highlight as the annotations import makes them, over [at, end).
  int64_t imported(int64_t clip, int64_t on_vod, double at, double end) {
    // Written by SQL because add_mark can't make such a row: it has an end, a category, people and
    // a source other than "user". It also leaves no undo step, so the labels a test expects never
    // include it.
    world.exec(
        "INSERT INTO marks (clip_id, vod_id, kind, at, end_at, category, people, source, imported_as, created_at) "
        "VALUES (?1, ?2, 'highlight', ?3, ?4, 'funny', '[\"Ann\"]', 'annotations', 'h1', 0)",
        clip, on_vod, flicks_from_seconds(at), flicks_from_seconds(end));
    // The highest id is the row just inserted, as nothing else adds marks between the two
    // statements.
    return world.scalar("SELECT max(id) FROM marks");
  }

  testing::ClipsWorld world;
  int64_t vod = 0;
  int64_t other = 0;
};

// The first case has both a bad time and a bad kind and must get the time's sentence, which fixes
// the order of the two checks. Kinds are case sensitive, so "Chapter" is refused. 9999 is accepted
// on a 600-second VOD because its length is no bound, and -0.0 comes back as plain 0.0.
TEST_F(MarkCommandsTest, AddingOnAVodChecksTimeThenKindAndStoresTidyText) {
  // 250 characters is longer than the 200 a mark's text keeps, so the last case shows where it is
  // cut.
  const std::string long_text(250, 'x');
  struct Case {
    json args;
    std::string answer;  // the failure, or the stored start and text
  };
  const std::vector<Case> cases = {
      {{{"time", -1}, {"kind", "Chapter"}}, "! A mark has to be within the video."},
      {{{"time", 5}, {"kind", "Chapter"}}, "! That isn't a kind of mark."},
      {{{"time", -0.0}}, "cut 0.0 null"},
      {{{"time", 9999}, {"kind", nullptr}}, "cut 9999.0 null"},
      {{{"time", 7}, {"kind", "chapter"}, {"text", "  Intro \n"}}, "chapter 7.0 \"Intro\""},
      {{{"time", 8}, {"kind", "highlight"}, {"text", "   "}}, "highlight 8.0 null"},
      {{{"time", 9}, {"kind", "highlight"}, {"text", long_text}}, "highlight 9.0 \"" + long_text.substr(0, 200) + "\""},
  };
  for (const Case& each : cases) {
    json args = each.args;
    args["vodId"] = vod;
    const std::string answer = world.call("add_mark", args);
    // A refused call has no JSON to parse, so its sentence is compared here and the rest of the
    // loop is skipped.
    if (answer.starts_with("! ")) {
      EXPECT_EQ(answer, each.answer) << args;
      continue;
    }
    const json mark = json::parse(answer);
    // dump() keeps the quotes of a text and prints a missing one as null, so text made only of
    // spaces can be told from an empty string.
    EXPECT_EQ(mark["kind"].get<std::string>() + " " + mark["start"].dump() + " " + mark["text"].dump(), each.answer)
        << args;
    EXPECT_EQ(mark["source"], "user");
  }
  EXPECT_EQ(world.call("add_mark", {{"vodId", 999}, {"time", 1}}), "! That VOD is gone.");
  // Seven cases ran and two were refused: only the five accepted ones left a step.
  EXPECT_EQ(labels(of_vod()),
            (std::vector<std::string>{"Cut added", "Cut added", "Chapter added", "Highlight added", "Highlight added"}));

  // The answer is the stored time: rounded to a whole flick.
  const json third = add(1.0 / 3.0);
  EXPECT_EQ(third["start"].get<double>(), seconds_from_flicks(flicks_from_seconds(1.0 / 3.0)));
}

// Marks come back by time, not by age: the imported highlight is added last, with id 3, yet leads
// the list because it starts at 2 s and the others at 5 s.
TEST_F(MarkCommandsTest, ListingGivesTheRecordForm) {
  // An unknown VOD is an empty list here, while add_mark refuses it.
  EXPECT_EQ(world.json("list_marks", {{"vodId", 999}}), json::array());
  const json first = add(5);
  const json second = add(5, "chapter", "Same spot");
  imported(world.whole_of(vod), vod, 2, 4);
  const std::string text = world.call("list_marks", {{"vodId", vod}});
  // Compared as raw text because a parsed object would no longer show the order of the keys.
  EXPECT_TRUE(text.starts_with(
      R"([{"id":3,"vod_id":1,"kind":"highlight","start":2.0,"text":null,"end":4.0,"category":"funny","note":null,)"
            R"("cast":["Ann"],"icon":null,"source":"annotations"},)"))
      << text;
  const json listed = json::parse(text);
  ASSERT_EQ(listed.size(), 3u);
  // Both marks start at 5 s, so the one added first comes first.
  EXPECT_EQ(listed[1]["id"], first["id"]);
  EXPECT_EQ(listed[2]["id"], second["id"]);
  EXPECT_FALSE(listed[1].contains("cast"));
  // add_mark and list_marks have to give the same record for the same mark.
  EXPECT_EQ(listed[1], first);
}

// Only the start is sent, and the end follows: 10 to 14 moved to 30 becomes 30 to 34. The source
// changes from "annotations" to "user", unlike on an edit, where a moved mark keeps its source.
TEST_F(MarkCommandsTest, MovingKeepsARangesLengthAndMakesAVodsMarkTheUsers) {
  const int64_t highlight = imported(world.whole_of(vod), vod, 10, 14);
  EXPECT_EQ(world.call("move_mark", {{"id", highlight}, {"time", -1}}), "! A mark has to be within the video.");
  EXPECT_EQ(world.call("move_mark", {{"id", 999}, {"time", 1}}), "! That mark is gone.");
  EXPECT_EQ(world.call("move_mark", {{"id", highlight}, {"time", 30}}), "null");
  const json moved = world.json("list_marks", {{"vodId", vod}})[0];
  EXPECT_EQ(moved["start"], 30.0);
  EXPECT_EQ(moved["end"], 34.0);
  EXPECT_EQ(moved["source"], "user");
  // The two refused moves left no step.
  EXPECT_EQ(labels(of_vod()), (std::vector<std::string>{"Mark moved"}));
}

// The edit plays 100 to 110 of the first VOD, then 200 to 205 of the second, 15 seconds in all. An
// edit time is turned into a VOD and a time on it: 2 lies at 102 of the first, 11 at 201 of the
// second.
TEST_F(MarkCommandsTest, MarksOfAnEditLieOnItsPiecesFootage) {
  const int64_t edit = new_edit({{vod, 100, 110}, {other, 200, 205}});
  const Doc of_edit{Doc::Kind::edit, edit};
  // Before the start, past the end and an edit that doesn't exist all get the same sentence.
  // add_edit_mark has no check of its own for negative times; they fail for lying on no piece.
  for (const json& args : {json{{"editId", edit}, {"time", -1}, {"kind", "cut"}},
                           json{{"editId", edit}, {"time", 15.5}, {"kind", "cut"}},
                           json{{"editId", 999}, {"time", 1}, {"kind", "cut"}}})
    EXPECT_EQ(world.call("add_edit_mark", args), "! A mark has to be within the edit.") << args;
  EXPECT_EQ(world.call("add_edit_mark", {{"editId", edit}, {"time", 1}, {"kind", "Cut"}}), "! That isn't a kind of mark.");

  // At the very end: a millisecond before the last kept range ends, on that piece's VOD.
  const json at_end = world.json("add_edit_mark", {{"editId", edit}, {"time", 15}, {"kind", "chapter"}, {"text", "End"}});
  // The answer repeats the time asked for, 15, although the row holds a moment just before it.
  EXPECT_EQ(at_end["start"], 15.0);
  EXPECT_EQ(at_end["vod_id"], other);
  EXPECT_EQ(world.scalar("SELECT at FROM marks WHERE id = ?1", at_end["id"].get<int64_t>()),
            flicks_from_seconds(204.999));
  const json on_first = world.json("add_edit_mark", {{"editId", edit}, {"time", 2}, {"kind", "cut"}});
  EXPECT_EQ(on_first["vod_id"], vod);

  // A copied mark keeps its source and its length when moved, onto another VOD too.
  const int64_t copied = imported(edit, vod, 104, 106);
  // 16 passes the check for a video time and fails only when it is looked up on the pieces. -1
  // fails that first check, hence the other sentence.
  EXPECT_EQ(world.call("move_mark", {{"id", copied}, {"time", 16}}), "! A mark has to be within the edit.");
  EXPECT_EQ(world.call("move_mark", {{"id", copied}, {"time", -1}}), "! A mark has to be within the video.");
  EXPECT_EQ(world.call("move_mark", {{"id", copied}, {"time", 11}}), "null");
  const json marks = world.json("edit_marks", {{"id", edit}});
  // In edit order these are the cut at 2, the copied highlight at 11 and the chapter at the end,
  // which puts the highlight at index 1.
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[1]["id"], copied);
  EXPECT_EQ(marks[1]["vod_id"], other);
  EXPECT_EQ(marks[1]["source"], "annotations");
  // The edit time is worked out back from the footage, here 201 to 203 of the second VOD, so a
  // tiny rounding difference is allowed.
  EXPECT_NEAR(marks[1]["start"].get<double>(), 11, 1e-9);
  EXPECT_NEAR(marks[1]["end"].get<double>(), 13, 1e-9);
  EXPECT_EQ(labels(of_edit), (std::vector<std::string>{"Chapter added", "Cut added", "Mark moved"}));

  // Trimmed out of every piece: no longer listed.
  world.exec("UPDATE items SET start = ?2 WHERE clip_id = ?1 AND vod_id = ?3", edit, flicks_from_seconds(103), vod);
  // The first piece now begins at 103, so the cut stored at 102 lies on no piece. Its row still
  // exists; the highlight and the chapter on the second VOD stay listed.
  EXPECT_EQ(world.json("edit_marks", {{"id", edit}}).size(), 2u);
}

// Null text clears the text and is a change like any other, so two calls give two "Text changed"
// steps.
TEST_F(MarkCommandsTest, TextIsTidiedAndMakesTheMarkTheUsers) {
  const int64_t highlight = imported(world.whole_of(vod), vod, 10, 14);
  EXPECT_EQ(world.call("set_mark_text", {{"id", 999}, {"text", "x"}}), "! That mark is gone.");
  EXPECT_EQ(world.call("set_mark_text", {{"id", highlight}, {"text", " Big laugh "}}), "null");
  EXPECT_EQ(world.json("list_marks", {{"vodId", vod}})[0]["text"], "Big laugh");
  EXPECT_EQ(world.call("set_mark_text", {{"id", highlight}, {"text", nullptr}}), "null");
  const json mark = world.json("list_marks", {{"vodId", vod}})[0];
  EXPECT_EQ(mark["text"], nullptr);
  EXPECT_EQ(mark["source"], "user");
  EXPECT_EQ(labels(of_vod()), (std::vector<std::string>{"Text changed", "Text changed"}));
}

// Both commands answer null for a mark that doesn't exist, where move_mark and set_mark_text fail.
// Neither records a step for it, so the labels at the end come only from the real cut.
TEST_F(MarkCommandsTest, RemovingAnUnknownMarkIsNothing) {
  EXPECT_EQ(world.call("delete_mark", {{"id", 999}}), "null");
  EXPECT_EQ(world.call("cancel_mark", {{"id", 999}}), "null");
  const json cut = add(3);
  EXPECT_EQ(world.call("delete_mark", {{"id", cut["id"]}}), "null");
  EXPECT_EQ(world.json("list_marks", {{"vodId", vod}}), json::array());
  EXPECT_EQ(labels(of_vod()), (std::vector<std::string>{"Cut added", "Mark removed"}));
}

TEST_F(MarkCommandsTest, TakingBackAFreshMarkLeavesTheHistoryAsItWas) {
  add(1);
  // Put in by hand so there is something to lose: adding a mark empties the redo list, and taking
  // the mark back has to restore it.
  world.core->history.redo[of_vod()].push_back(HistoryEntry{of_vod(), std::nullopt, {}, {}, {}, "Undone", 0, 0});
  const uint64_t sequence = world.core->history.sequence;
  const json chapter = add(5, "chapter");
  EXPECT_TRUE(world.core->history.redo[of_vod()].empty());
  EXPECT_EQ(world.call("cancel_mark", {{"id", chapter["id"]}}), "null");
  EXPECT_EQ(world.json("list_marks", {{"vodId", vod}}).size(), 1u);
  EXPECT_EQ(labels(of_vod()), (std::vector<std::string>{"Cut added"}));
  ASSERT_EQ(world.core->history.redo[of_vod()].size(), 1u);
  EXPECT_EQ(world.core->history.redo[of_vod()][0].label, "Undone");
  // One higher after the add and the take-back together: the counter isn't set back along with the
  // lists.
  EXPECT_EQ(world.core->history.sequence, sequence + 1);

  // Something came after the add: the take-back is an ordinary removal.
  const json highlight = add(8, "highlight");
  // The newest step is now the text change, which began from a document that already held the
  // highlight. Removing the highlight doesn't give that state back, so nothing is withdrawn and
  // "Mark removed" is recorded.
  EXPECT_EQ(world.call("set_mark_text", {{"id", highlight["id"]}, {"text", "Note"}}), "null");
  EXPECT_EQ(world.call("cancel_mark", {{"id", highlight["id"]}}), "null");
  EXPECT_EQ(labels(of_vod()),
            (std::vector<std::string>{"Cut added", "Highlight added", "Text changed", "Mark removed"}));
}

}  // namespace
}  // namespace wq
