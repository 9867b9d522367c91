// The edit commands through the dispatcher on a real library: names of new
// edits, the frame's refusals and undo steps, what each piece command does,
// that a failed change leaves rows and files as they were, the render
// queue's commands, holes, and handing out a rendered edit.

#include "desktop/edits/edit_commands.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "core/store/paths.h"
#include "core/testing/scoped_env.h"
#include "desktop/clipboard/clipboard_commands.h"
#include "desktop/clips/testing/clips_world.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/edits/edit_frame.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the edit commands by name against a test library and compares three things: the answer,
// what is stored in the database and on disk, and what was sent or recorded as events and undo
// steps. The constructor registers four command groups and adds one 600-second VOD, which the
// tests cut their pieces from. `world.json` gives an answer to index into, while `world.call`
// gives its text, where a refusal begins with "! ". Renders are never cut here: `make_ready` puts
// a file and a ready row in place. Code that uses the library's connection directly holds
// `library.mutex` while it does so.
class EditCommandsTest : public ::testing::Test {
 protected:
  // The commands have to be registered before a test calls one by name. The VOD's file only has to
  // exist: its five bytes are the word "video", so no frame can be read from it.
  EditCommandsTest() {
    register_edit_lifecycle_commands(world.registry);
    register_piece_commands(world.registry);
    register_edit_render_commands(world.registry);
    register_edit_reading_commands(world.registry);
    fs::create_directories(world.paths().root / "media");
    vod = world.add_file_vod(video(), 600);
    testing::write_file(video(), "video");
  }

  // The file lies in a folder of its own under the library's root, so a test can take away the
  // file alone or the folder with it.
  fs::path video() const { return world.paths().root / "media" / "talk.mp4"; }

  int64_t new_edit() { return world.json("create_edit")["id"]; }
  // Adds [start, end] of the VOD to the edit; the answer.
  json add_range(int64_t edit, double start, double end) {
    // `start` and `end` are seconds of the VOD, not of the edit. The answer carries the edit and
    // its pieces after the change, ready for `ranges`.
    return world.json("add_range_to_edit",
                      {{"editId", edit}, {"vodId", vod}, {"start", start}, {"end", end}, {"title", "Part"}});
  }
  // The labels of the edit's undo steps, oldest first. The lookup uses `[]`, which on a standard
  // map adds an empty entry for a key it lacks, so ask `contains` when the question is whether an
  // edit still has a history.
  std::vector<std::string> labels(int64_t edit) {
    std::vector<std::string> out;
    for (const HistoryEntry& step : world.core->history.undo[Doc{Doc::Kind::edit, edit}])
      out.push_back(step.label);
    return out;
  }
  // Start and end of the pieces in the answer's order, in VOD seconds. The pairs are compared
  // exactly, which works because the tests cut at whole seconds.
  static std::vector<std::pair<double, double>> ranges(const json& answer) {
    std::vector<std::pair<double, double>> out;
    for (const json& piece : answer["pieces"]) out.emplace_back(piece["start"], piece["end"]);
    return out;
  }
  // Makes a clip look rendered without rendering it. For clip 12 it writes `12-1.mp4` in the clips
  // folder and sets the clip's row to ready, with the matching extension and make 1. The statement
  // is an UPDATE, so the clip must already have a row in `renders`; without one the file would
  // exist and nothing would point to it.
  fs::path make_ready(int64_t clip) {
    const fs::path file = clips_dir(world.paths().root) / (std::to_string(clip) + "-1.mp4");
    testing::write_file(file, "render of " + std::to_string(clip));
    world.exec("UPDATE renders SET status = 'ready', file_ext = 'mp4', make = 1 WHERE clip_id = ?1", clip);
    return file;
  }
  // Counts from the start of the test, setup included, so callers compare with an earlier count or
  // ask for a minimum.
  size_t events_named(const std::string& name) {
    size_t count = 0;
    for (const auto& event : world.events.events()) count += event.name == name;
    return count;
  }

  testing::ClipsWorld world;
  // Id of the 600-second VOD, set by the constructor. The clip that stands for the whole VOD has
  // an id of its own, from `world.whole_of(vod)`.
  int64_t vod = 0;
};

TEST_F(EditCommandsTest, NewEditsTakeTheSmallestFreeNumberAndComeFirst) {
  EXPECT_EQ(world.json("create_edit")["title"], "Edit 1");
  const int64_t second = new_edit();
  const int64_t third = new_edit();
  // The rename frees number 2: the trimmed title is "edit 2", which is not "Edit 2" byte for byte.
  world.json("rename_edit", {{"id", second}, {"title", "  edit 2  "}});
  // "Edit 1" and "Edit 3" are taken; "edit 2" differs in case.
  EXPECT_EQ(world.json("create_edit")["title"], "Edit 2");
  // "Edit 1", "Edit 2" and "Edit 3" are now taken, so the next free number is 4 although this is
  // the fifth edit. Counting the edits would have given 5.
  EXPECT_EQ(world.json("create_edit")["title"], "Edit 4");
  const json listed = world.json("list_edits");
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[0]["title"], "Edit 4");
  EXPECT_EQ(listed[4]["title"], "Edit 1");
  // Coming first in the list rests on the stored position: the newest edit has the lowest one in
  // the whole `clips` table, which also holds the VOD's whole clip. The comparison yields 1 when
  // that is so.
  EXPECT_EQ(
      world.scalar("SELECT min(position) = (SELECT position FROM clips WHERE title = 'Edit 4') FROM clips"),
      1);
  EXPECT_EQ(world.json("get_edit", {{"id", third}})["edit"]["title"], "Edit 3");
  EXPECT_EQ(world.call("get_edit", {{"id", 999}}), "! That edit is gone.");
}

TEST_F(EditCommandsTest, RenamingTidiesTheTitleAndRecordsRealChangesOnly) {
  const int64_t edit = new_edit();
  EXPECT_EQ(world.json("rename_edit", {{"id", edit}, {"title", "  Best bits \t"}})["edit"]["title"],
            "Best bits");
  // This title equals the stored one, so no undo step is recorded and the labels below still hold
  // a single rename.
  world.json("rename_edit", {{"id", edit}, {"title", "Best bits"}});
  EXPECT_EQ(labels(edit), std::vector<std::string>{"Edit renamed"});
  const std::string long_title(250, 'x');
  EXPECT_EQ(world.json("rename_edit", {{"id", edit}, {"title", long_title}})["edit"]["title"],
            std::string(200, 'x'));
  EXPECT_EQ(world.call("rename_edit", {{"id", edit}, {"title", "   "}}), "! An edit needs a name.");
  // An id with no row is refused here as a gone clip, while `get_edit` speaks of a gone edit. A
  // row that exists but is of another kind gets the third answer, "That isn't an edit."
  EXPECT_EQ(world.call("rename_edit", {{"id", 999}, {"title", "x"}}), "! That clip is gone.");
  // A VOD's whole clip is no edit: the frame refuses it before any change.
  EXPECT_EQ(world.call("rename_edit", {{"id", world.whole_of(vod)}, {"title", "x"}}),
            "! That isn't an edit.");
  EXPECT_EQ(world.call("remove_stretch", {{"id", world.whole_of(vod)}, {"from", 0}, {"to", 1}}),
            "! That isn't an edit.");
}

TEST_F(EditCommandsTest, DeletingAnEditTakesItsBarClipsAndHistory) {
  const int64_t edit = new_edit();
  add_range(edit, 10, 20);
  const int64_t on_bar = world.json("add_edit_clip", {{"editId", edit}, {"from", 0}, {"to", 5}})["id"];
  // Both the clip on the bar and the edit itself get a render file, so the test can tell that
  // deleting the edit removes the two of them.
  const fs::path bar_file = make_ready(on_bar);
  const fs::path edit_file = make_ready(edit);
  // A clip on the VOD's bar would go too if `delete_edit` took the VOD's whole clip for an edit,
  // so its survival shows that the refusal came before any deletion.
  const int64_t vod_clip = world.json("add_clip", {{"vodId", vod}, {"start", 1}, {"end", 2}})["id"];

  EXPECT_EQ(world.call("delete_edit", {{"id", world.whole_of(vod)}}), "! That isn't an edit.");
  EXPECT_TRUE(world.clip(vod_clip));
  EXPECT_EQ(world.call("delete_edit", {{"id", on_bar}}), "! That isn't an edit.");
  EXPECT_TRUE(world.clip(on_bar));
  EXPECT_TRUE(fs::exists(bar_file));

  EXPECT_EQ(world.call("delete_edit", {{"id", edit}}), "null");
  EXPECT_FALSE(world.clip(on_bar));
  EXPECT_FALSE(fs::exists(bar_file));
  EXPECT_FALSE(fs::exists(edit_file));
  EXPECT_EQ(world.clip_events(on_bar), std::vector<std::string>{"clip-removed"});
  // The clip on the bar is reported first under its own event, and the edit's removal comes last
  // with the bare edit id as payload.
  EXPECT_EQ(world.events.events().back().name, "edit-removed");
  EXPECT_EQ(world.events.events().back().payload, edit);
  // The undo entry itself is gone, not merely emptied, so no step is left that refers to the
  // deleted rows.
  EXPECT_FALSE(world.core->history.undo.contains(Doc{Doc::Kind::edit, edit}));
  EXPECT_EQ(world.json("list_edits"), json::array());
}

TEST_F(EditCommandsTest, PieceCommandsChangeTheEditAndRecordTheirLabels) {
  const int64_t edit = new_edit();
  add_range(edit, 10, 20);
  json answer = add_range(edit, 100, 700);  // past the end: up to the VOD's end
  EXPECT_EQ(ranges(answer), (std::vector<std::pair<double, double>>{{10, 20}, {100, 600}}));
  EXPECT_EQ(answer["pieces"][0]["vod_title"], "Talk");
  EXPECT_EQ(answer["pieces"][0]["hole"], false);
  const int64_t first = answer["pieces"][0]["id"], second = answer["pieces"][1]["id"];

  // A range that starts inside the video is shortened to its end, as 100 to 700 became 100 to 600
  // above. One that starts at 600 or later has nothing left to keep and is refused.
  EXPECT_EQ(world.call("add_range_to_edit", {{"editId", edit}, {"vodId", vod}, {"start", 600}, {"end", 700}}),
            "! That's past the end of the video.");
  EXPECT_EQ(world.call("add_range_to_edit", {{"editId", edit}, {"vodId", 999}, {"start", 1}, {"end", 2}}),
            "! That VOD is gone.");
  EXPECT_EQ(world.call("add_to_edit", {{"editId", edit}, {"clipId", edit}}),
            "! A clip can't go inside itself.");
  // The time is in VOD seconds. 10.02 does lie between 10 and 20, but only 0.02 s from the edge,
  // and a split that close counts as outside the piece.
  EXPECT_EQ(world.call("split_piece", {{"id", first}, {"at", 10.02}}), "! That's not inside the piece.");
  EXPECT_EQ(world.call("trim_piece", {{"id", first}, {"start", 5}, {"end", 5}}),
            "! A clip has to end after it starts.");
  EXPECT_EQ(world.call("move_piece", {{"id", 999}, {"index", 0u}}), "! That piece is gone.");

  // The left part keeps the split piece's id and the right part is a new piece, which is why
  // trimming `first` next changes the 10 to 15 part and leaves 15 to 20 alone.
  answer = world.json("split_piece", {{"id", first}, {"at", 15}});
  EXPECT_EQ(ranges(answer), (std::vector<std::pair<double, double>>{{10, 15}, {15, 20}, {100, 600}}));
  answer = world.json("trim_piece", {{"id", first}, {"start", 11}, {"end", 14}});
  EXPECT_EQ(ranges(answer)[0], (std::pair<double, double>{11, 14}));
  // The 100 to 600 piece moves to the front and is then removed by id, leaving 11 to 14 and 15 to
  // 20.
  answer = world.json("move_piece", {{"id", second}, {"index", 0u}});
  EXPECT_EQ(answer["pieces"][0]["id"], second);
  answer = world.json("remove_piece", {{"id", second}});
  EXPECT_EQ(ranges(answer), (std::vector<std::pair<double, double>>{{11, 14}, {15, 20}}));
  // Edit time 1 to 4 runs from VOD 12 to 15 and 15 to 16: one stretch out.
  answer = world.json("remove_stretch", {{"id", edit}, {"from", 1}, {"to", 4}});
  // The first piece lasts 3 s, so edit time 1 to 3 takes VOD 12 to 14 out of it, and edit time 3
  // to 4 takes VOD 15 to 16 out of the second. What stays is 1 s and 4 s, the length of 5 checked
  // next.
  EXPECT_EQ(ranges(answer), (std::vector<std::pair<double, double>>{{11, 12}, {16, 20}}));
  EXPECT_EQ(answer["edit"]["length"], 5);
  // The edit is now 5 s long, so a stretch from 5 starts exactly at its end and is refused, like a
  // range that starts at the VOD's end.
  EXPECT_EQ(world.call("remove_stretch", {{"id", edit}, {"from", 5}, {"to", 6}}),
            "! That's past the end of the video.");
  // Seven changes leave seven labels in the order they were made. The refused calls in between
  // left none.
  EXPECT_EQ(labels(edit),
            (std::vector<std::string>{"Piece added", "Piece added", "Piece split", "Piece resized",
                                      "Piece moved", "Piece removed", "Stretch removed"}));
  // Every change answered the edit and sent it.
  EXPECT_GE(events_named("edit"), 7u);
}

TEST_F(EditCommandsTest, PuttingItemsIntoAnEditAndOntoItsBar) {
  const int64_t edit = new_edit(), source = new_edit();
  add_range(source, 30, 40);
  // Index 7 is far past the end of an empty edit, yet the put succeeds and the piece becomes its
  // only one.
  json answer = world.json(
      "put_in_edit",
      {{"editId", edit}, {"items", {{{"kind", "clip"}, {"id", source}}}}, {"bar", false}, {"index", 7u}});
  ASSERT_EQ(answer["pieces"].size(), 1u);
  // A clip put into an edit arrives as a group that bears the clip's title, here the source edit's
  // "Edit 2".
  EXPECT_EQ(answer["pieces"][0]["group"]["title"], "Edit 2");
  // With `bar` set, the items become clips on the edit's bar and its pieces stay as they were, so
  // there is still one piece afterwards.
  answer = world.json(
      "put_in_edit",
      {{"editId", edit},
       {"items",
        {{{"kind", "range"}, {"vodId", vod}, {"start", 1}, {"end", 2}}, {{"kind", "vod"}, {"vodId", vod}}}},
       {"bar", true}});
  EXPECT_EQ(answer["pieces"].size(), 1u);
  const auto bar = world.json("edit_clips", {{"id", edit}});
  ASSERT_EQ(bar.size(), 2u);
  // Both new bar clips wait for their render in the order they have on the bar.
  EXPECT_EQ(world.core->jobs.clips.snapshot().second,
            (std::vector<int64_t>{bar[0]["id"].get<int64_t>(), bar[1]["id"].get<int64_t>()}));
  // The two items put on the bar in one call make one undo step, not one for each item.
  EXPECT_EQ(labels(edit), (std::vector<std::string>{"Piece added", "Clips added"}));
  // An unknown kind fails while the arguments are read, so the answer names the argument instead
  // of giving one of the edit's own refusals.
  EXPECT_TRUE(world.call("put_in_edit", {{"editId", edit}, {"items", {{{"kind", "tape"}}}}, {"bar", false}})
                  .starts_with("! invalid args `items`"));
  EXPECT_EQ(world.call("put_in_edit",
                       {{"editId", 999}, {"items", {{{"kind", "vod"}, {"vodId", vod}}}}, {"bar", false}}),
            "! That edit is gone.");
}

// A put's titles are tidied as every title is: white space around them
// trimmed and at most 200 characters kept; a range whose title is blank is
// titled from its words, as with no title at all.
TEST_F(EditCommandsTest, PutTitlesAreTidiedAsEveryTitle) {
  const int64_t edit = new_edit();
  const std::string long_title(100000, 'h');
  // The three titles cover three cases: one too long with white space before it, one with white
  // space on both sides, and one made of nothing but white space, where U+3000 is the wide space
  // of East Asian text.
  const json answer = world.json(
      "put_in_edit",
      {{"editId", edit},
       {"items",
        {{{"kind", "highlight"}, {"vodId", vod}, {"start", 1}, {"end", 2}, {"title", " \t" + long_title}},
         {{"kind", "range"}, {"vodId", vod}, {"start", 3}, {"end", 4}, {"title", "  Range  "}},
         {{"kind", "range"}, {"vodId", vod}, {"start", 5}, {"end", 6}, {"title", " \u3000 "}}}},
       {"bar", false}});
  ASSERT_EQ(answer["pieces"].size(), 3u) << answer.dump();
  // Trimming comes before the cut to 200. Had the cut come first, the leading space and tab would
  // have used up two places and only 198 letters would be left.
  EXPECT_EQ(answer["pieces"][0]["group"]["title"], long_title.substr(0, 200));
  EXPECT_EQ(answer["pieces"][1]["title"], "Range");
  // The same range without a title gives the value to compare with, so the test needn't know how a
  // title is made from the words. Its piece is appended as the fourth, hence index 3 below.
  const json untitled =
      world.json("put_in_edit", {{"editId", edit},
                                 {"items", {{{"kind", "range"}, {"vodId", vod}, {"start", 5}, {"end", 6}}}},
                                 {"bar", false}});
  EXPECT_EQ(answer["pieces"][2]["title"], untitled["pieces"][3]["title"]);
  // SQLite's `length` counts characters of a text, not bytes, which is the unit of the limit.
  EXPECT_EQ(world.scalar("SELECT max(length(title)) FROM items WHERE clip_id = ?1", edit), 200);
}

TEST_F(EditCommandsTest, RemovingFromAnEditDeletesBarClipFilesOnlyAfterTheCommit) {
  const int64_t edit = new_edit();
  add_range(edit, 10, 20);
  const int64_t on_bar = world.json("add_edit_clip", {{"editId", edit}, {"from", 0}, {"to", 5}})["id"];
  const fs::path file = make_ready(on_bar);

  // A stretch that can't be removed fails the whole change: the clip and its file stay.
  EXPECT_EQ(
      world.call("remove_from_edit",
                 {{"id", edit}, {"pieces", json::array()}, {"stretches", {{30, 40}}}, {"clips", {on_bar}}}),
      "! That's past the end of the video.");
  // The edit is 10 s long, so the stretch from 30 to 40 fails. The clip named in the same call
  // must then survive with its file and without an event: a file deleted before the commit could
  // not come back with the rows.
  EXPECT_TRUE(world.clip(on_bar));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(world.clip_events(on_bar).empty());

  // The stretches are both measured on the edit as it was before the call. 0 to 1 is VOD 10 to 11
  // and 8 to 9 is VOD 18 to 19, leaving 11 to 18 and 19 to 20. Taken one after the other, the
  // second would have hit VOD 19 to 20 instead. The unknown clip id 999 is passed over without
  // failing the change.
  const json answer = world.json(
      "remove_from_edit",
      {{"id", edit}, {"pieces", json::array()}, {"stretches", {{0, 1}, {8, 9}}}, {"clips", {on_bar, 999}}});
  EXPECT_EQ(ranges(answer), (std::vector<std::pair<double, double>>{{11, 18}, {19, 20}}));
  EXPECT_FALSE(world.clip(on_bar));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(world.clip_events(on_bar), std::vector<std::string>{"clip-removed"});
  // Stretches and clips removed in one call are a single undo step.
  EXPECT_EQ(labels(edit).back(), "Pieces removed");
}

// A cut of clips already hidden (made and not kept yet) whose ready file the
// app clipboard holds hides them as it hides shown ones: pasting them back
// finds them, where they were deleted with their files.
TEST_F(EditCommandsTest, ACutKeepsAHiddenClipWhoseFileTheClipboardHolds) {
  register_clipboard_commands(world.registry);
  const int64_t edit = new_edit();
  add_range(edit, 10, 20);
  const int64_t hidden = world.json("add_edit_clip", {{"editId", edit}, {"from", 0}, {"to", 5}})["id"];
  const fs::path file = make_ready(hidden);
  // The copy has to come after `make_ready`, so that there is a ready file for the clipboard to
  // hold, and before the cut that depends on it.
  world.json("copy_items", {{"items", {{{"kind", "clip"}, {"id", hidden}}}}});
  // Hides the clip directly in its row, to reach the state of a clip that was made and not kept
  // yet.
  world.exec("UPDATE clips SET shown = 0 WHERE id = ?1", hidden);
  // `cut` is what sets this call apart from the plain removal in the test before, where the clip's
  // row and file were deleted.
  world.json("remove_from_edit", {{"id", edit},
                                  {"pieces", json::array()},
                                  {"stretches", json::array()},
                                  {"clips", {hidden}},
                                  {"cut", true}});
  ASSERT_TRUE(world.clip(hidden));
  EXPECT_FALSE(world.clip(hidden)->shown);
  EXPECT_TRUE(fs::exists(file));
  // The page is told of the clip's state, not of its removal, since the row is still there.
  EXPECT_EQ(world.clip_events(hidden), std::vector<std::string>{"clip:ready"});
}

// The edit answer fails to load after the change committed (here the
// render's fingerprint may not be read): what follows the commit still
// follows, the removed clip's file goes and the page hears of it.
TEST_F(EditCommandsTest, WhatFollowsACommitFollowsItWhenTheAnswerFails) {
  const int64_t edit = new_edit();
  add_range(edit, 10, 20);
  const int64_t on_bar = world.json("add_edit_clip", {{"editId", edit}, {"from", 0}, {"to", 5}})["id"];
  const fs::path file = make_ready(on_bar);
  // The authorizer belongs to one connection, so it has to be set on the writer's own handle,
  // under the library's mutex. The block ends before the command runs, so the mutex is free again
  // by then.
  sqlite3* writer = world.db().conn.handle();
  {
    std::lock_guard lock(world.core->library.mutex);
    sqlite3_set_authorizer(
        writer,
        [](void*, int action, const char* table, const char* column, const char*, const char*) {
          // Only reads of `renders.made_of` are denied and any other access passes. The change
          // itself can therefore commit, and the failure comes when the answer is loaded.
          const bool fingerprint = action == SQLITE_READ && table && column &&
                                   std::string_view(table) == "renders" && std::string_view(column) == "made_of";
          return fingerprint ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
    // Statements kept from before are prepared again under the authorizer.
    ASSERT_TRUE(world.db().conn.run("CREATE TABLE schema_changed (x)"));
  }
  const std::string answer = world.call(
      "remove_from_edit",
      {{"id", edit}, {"pieces", json::array()}, {"stretches", json::array()}, {"clips", {on_bar}}});
  {
    std::lock_guard lock(world.core->library.mutex);
    // Lifted before the checks below, so that their own reads can't be denied.
    sqlite3_set_authorizer(writer, nullptr, nullptr);
  }
  // The caller gets an error although the change stands: the row and the file are gone and the
  // event was sent. An error answer is thus no proof that nothing changed.
  EXPECT_TRUE(answer.starts_with("! ")) << answer;
  EXPECT_FALSE(world.clip(on_bar));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(world.clip_events(on_bar), std::vector<std::string>{"clip-removed"});
}

TEST_F(EditCommandsTest, RenderNowAndStop) {
  const int64_t edit = new_edit();
  add_range(edit, 10, 20);
  EXPECT_EQ(world.call("render_edit_now", {{"id", edit}}), "null");
  // The edit stays in the queue, as nothing in this test takes work from it. Its status already
  // reads "cutting" while it waits there.
  EXPECT_EQ(world.core->jobs.clips.snapshot().second, std::vector<int64_t>{edit});
  EXPECT_EQ(world.json("get_edit", {{"id", edit}})["edit"]["status"], "cutting");
  // Taken before the second request, so that an unchanged count shows that asking again for an
  // edit in the queue sends nothing.
  const size_t sent = events_named("edit");
  EXPECT_EQ(world.call("render_edit_now", {{"id", edit}}), "null");  // already waiting: nothing
  EXPECT_EQ(events_named("edit"), sent);
  EXPECT_EQ(world.call("stop_render", {{"id", edit}}), "null");
  EXPECT_TRUE(world.core->jobs.clips.snapshot().second.empty());
  // After the stop the queue is empty and the status is "waiting", so that word doesn't mean a
  // place in the queue.
  EXPECT_EQ(world.json("get_edit", {{"id", edit}})["edit"]["status"], "waiting");
}

// No row changes between the three readings. Whether a piece is a hole is worked out from the disk
// each time the edit is read, so it comes and goes with the file and its folder.
TEST_F(EditCommandsTest, AGoneLocalFileIsAHoleOnlyWhileItsFolderIsThere) {
  const int64_t edit = new_edit();
  add_range(edit, 10, 20);
  EXPECT_EQ(world.json("get_edit", {{"id", edit}})["pieces"][0]["hole"], false);
  fs::remove(video());
  EXPECT_EQ(world.json("get_edit", {{"id", edit}})["pieces"][0]["hole"], true);
  // An unplugged drive: the folder went too.
  fs::remove_all(world.paths().root / "media");
  EXPECT_EQ(world.json("get_edit", {{"id", edit}})["pieces"][0]["hole"], false);
}

TEST_F(EditCommandsTest, ShowingAnEditHandsOutItsRenderUnderItsTitle) {
  const int64_t edit = new_edit();
  world.json("rename_edit", {{"id", edit}, {"title", "Best of"}});
  add_range(edit, 1, 2);
  add_range(edit, 5, 6);
  EXPECT_EQ(world.call("show_edit", {{"id", edit}}), "! This edit isn't rendered yet.");
  EXPECT_EQ(world.call("show_edit", {{"id", 999}}), "! That edit is gone.");
  make_ready(edit);
  fs::path shown;
  // Stands in for showing the file in the desktop's file manager and keeps the path it was given.
  world.hooks.reveal_item = [&](const fs::path& path) -> Result<void> {
    shown = path;
    return {};
  };
  EXPECT_EQ(world.call("show_edit", {{"id", edit}}), "null");
  // What is shown is a file named after the edit's title in the edit's own folder, not the
  // `-1.mp4` render that `make_ready` wrote.
  EXPECT_EQ(shown, clip_dir(world.paths().root, edit) / "Best of.mp4");
  EXPECT_TRUE(fs::exists(shown));
  // Level 1 is for a file in the edit's folder. Had the render itself been shown,
  // `mark_handed_out` would have recorded 2.
  EXPECT_EQ(world.scalar("SELECT handed_out FROM renders WHERE clip_id = ?1", edit), 1);
}

TEST_F(EditCommandsTest, AnEditsPictureFallsBackToItsVodsThumbnail) {
  // Dispatches by hand because the picture comes back as raw bytes, and the test needs the
  // answer's kind as well as its content. No picture is an empty raw answer, not an error.
  auto picture = [&](int64_t edit) {
    CommandDispatcher dispatcher(world.registry,
                                 CommandEnv{&world.state, nullptr, &world.events, &world.hooks});
    const Answer answer = testing::dispatched_answer(dispatcher, "edit_thumb", {{"id", edit}});
    EXPECT_EQ(answer.kind, Answer::Kind::raw);
    return answer.bytes;
  };
  const int64_t edit = new_edit();
  EXPECT_EQ(picture(edit), "");
  add_range(edit, 10, 20);
  EXPECT_EQ(picture(edit), "");  // its VOD's file holds no frame and it has no picture
  // The picture is written before the VOD's row names it, so the next request finds both.
  testing::write_file(thumb_path(world.paths().root, "7.jpg"), "picture bytes");
  world.exec("UPDATE vods SET thumb = '7.jpg' WHERE id = ?1", vod);
  EXPECT_EQ(picture(edit), "picture bytes");
  world.exec("UPDATE vods SET thumb = '../7.jpg' WHERE id = ?1", vod);
  EXPECT_EQ(picture(edit), "");
}

}  // namespace
}  // namespace wq

namespace wq {
namespace {

// The rows an edit command may change, as one text: every column of the
// clips, their items, marks and renders.
std::string clip_rows(testing::ClipsWorld& world) {
  std::string all;
  for (const char* table : {"clips", "items", "marks", "renders"}) {
    std::lock_guard lock(world.core->library.mutex);
    auto& conn = world.db().conn;
    const auto columns = conn.query_text("SELECT group_concat(quote(name), ', ') FROM pragma_table_info(?1)",
                                         std::string(table));
    const std::string query =
        "SELECT json_group_array(json_array(" + columns->value_or("1") + ")) FROM " + table;
    all += table + std::string(": ") + conn.query_text(query)->value_or("") + "\n";
  }
  return all;
}

// Each edit command takes only the kind of id it names. A VOD's whole clip
// is never an edit; a clip on a bar is one only where the edit view shows
// it as an edit of its own (opened in the editor: its name, pieces, marks,
// lines, render and the hidden clips its carries make), never as the owner
// of a bar of shown clips. A refused id is answered
// "That isn't an edit." with every row as it was and nothing queued anew.
TEST_F(EditCommandsTest, EachCommandTakesOnlyTheKindOfIdItNames) {
  register_clipboard_commands(world.registry);
  const int64_t edit = new_edit();
  add_range(edit, 10, 20);
  const int64_t on_vod_bar = world.json("add_clip", {{"vodId", vod}, {"start", 1}, {"end", 2}})["id"];
  const int64_t on_edit_bar = world.json("add_edit_clip", {{"editId", edit}, {"from", 0}, {"to", 5}})["id"];
  world.json(
      "copy_items",
      {{"items", {{{"kind", "highlight"}, {"vodId", vod}, {"start", 3}, {"end", 4}, {"title", "Bit"}}}}});
  world.json("copied_text", {{"text", "copied"}});
  const json highlight = {
      {"kind", "highlight"}, {"vodId", vod}, {"start", 50}, {"end", 55}, {"title", "Bit"}};
  // A moment inside the clip's first piece, in seconds of its VOD.
  auto inside_first_piece = [&](int64_t clip) {
    // `items.start` counts 705,600,000 units to the second, so a piece at 10 s is stored as
    // 7,056,000,000 and comes out as 10.25. The quarter second keeps the split clear of the edge,
    // where 0.02 s was refused above.
    return static_cast<double>(world.scalar(
               "SELECT start FROM items WHERE clip_id = ?1 AND kind = 'piece' ORDER BY position LIMIT 1",
               clip)) /
               705'600'000.0 +
           0.25;
  };
  auto piece_of = [&](int64_t clip) {
    return world.scalar(
        "SELECT id FROM items WHERE clip_id = ?1 AND kind = 'piece' ORDER BY position LIMIT 1", clip);
  };

  // `edits` marks commands that take nothing but an edit proper, and `edits_and_bar_clips` those
  // that also take a clip lying on a bar. A VOD's whole clip is in neither group.
  enum class Takes { edits, edits_and_bar_clips };
  struct Command {
    std::string name;
    Takes takes;
    // Builds the arguments for one target at the moment of the call. They can't be built ahead,
    // because earlier commands in the table change the pieces that `piece_of` and
    // `inside_first_piece` look up.
    std::function<json(int64_t)> args;
  };
  const Takes both = Takes::edits_and_bar_clips, edits = Takes::edits;
  // The commands run in this order on one library, and their changes add up. The stretches removed
  // are 0.1 s each because the clip on the VOD's bar is just 1 s long and has to keep a first
  // piece. Some commands stand here twice: the hidden form of `add_edit_clip` and puts or pastes
  // without `bar` take bar clips, while their other forms take edits only.
  const std::vector<Command> commands = {
      {"get_edit", both,
       [](int64_t id) {
         return json{{"id", id}};
       }},
      {"rename_edit", both,
       [](int64_t id) {
         return json{{"id", id}, {"title", "Renamed"}};
       }},
      {"edit_lines", both,
       [](int64_t id) {
         return json{{"id", id}};
       }},
      {"edit_captions", both,
       [](int64_t id) {
         return json{{"id", id}};
       }},
      {"edit_thumb", both,
       [](int64_t id) {
         return json{{"id", id}};
       }},
      {"edit_marks", both,
       [](int64_t id) {
         return json{{"id", id}};
       }},
      {"add_edit_mark", both,
       [](int64_t id) {
         return json{{"editId", id}, {"time", 0.5}, {"kind", "chapter"}, {"text", "Here"}};
       }},
      {"split_piece", both,
       [&](int64_t id) {
         // This command names a piece, not an edit, so the kind it checks is that of the clip the
         // piece belongs to.
         return json{{"id", piece_of(id)}, {"at", inside_first_piece(id)}};
       }},
      {"remove_stretch", both,
       [](int64_t id) {
         return json{{"id", id}, {"from", 0}, {"to", 0.1}};
       }},
      {"remove_from_edit", both,
       [](int64_t id) {
         return json{
             {"id", id}, {"pieces", json::array()}, {"stretches", {{0, 0.1}}}, {"clips", json::array()}};
       }},
      {"add_range_to_edit", both,
       [&](int64_t id) {
         return json{{"editId", id}, {"vodId", vod}, {"start", 30}, {"end", 31}, {"title", "Part"}};
       }},
      {"add_to_edit", both,
       [&](int64_t id) {
         // When the target is this very clip, the call is refused for putting a clip inside
         // itself. That still counts as taken, since the kind of id was accepted.
         return json{{"editId", id}, {"clipId", on_vod_bar}};
       }},
      {"put_in_edit", both,
       [&](int64_t id) {
         return json{{"editId", id}, {"items", {highlight}}, {"bar", false}};
       }},
      {"paste_items", both,
       [](int64_t id) {
         return json{{"target", {{"kind", "edit"}, {"id", id}}}, {"bar", false}, {"text", "copied"}};
       }},
      {"render_edit_now", both,
       [](int64_t id) {
         return json{{"id", id}};
       }},
      {"stop_render", both,
       [](int64_t id) {
         return json{{"id", id}};
       }},
      {"show_edit", both,
       [](int64_t id) {
         return json{{"id", id}};
       }},
      // The hidden clips a carry out of a clip opened in the editor makes
      // lie on that clip's bar, and are listed there.
      {"edit_clips", both,
       [](int64_t id) {
         return json{{"id", id}};
       }},
      {"add_edit_clip", both,
       [](int64_t id) {
         return json{{"editId", id}, {"from", 0}, {"to", 0.5}, {"shown", false}};
       }},
      {"add_edit_clip", edits,
       [](int64_t id) {
         return json{{"editId", id}, {"from", 0}, {"to", 1}};
       }},
      {"add_edit_clips", edits,
       [](int64_t id) {
         return json{{"editId", id}, {"ranges", {{0, 1}}}};
       }},
      {"put_in_edit", edits,
       [&](int64_t id) {
         return json{{"editId", id}, {"items", {highlight}}, {"bar", true}};
       }},
      {"paste_items", edits,
       [](int64_t id) {
         return json{{"target", {{"kind", "edit"}, {"id", id}}}, {"bar", true}, {"text", "copied"}};
       }},
      {"forget_gone_clips", edits,
       [](int64_t id) {
         return json{{"editId", id}};
       }},
      {"delete_edit", edits,
       [](int64_t id) {
         return json{{"id", id}};
       }},
  };
  // Both flags are false for the VOD's whole clip, which makes it the target that no command may
  // take.
  struct Target {
    std::string kind;
    int64_t id;
    bool bar_clip;
    bool edit;
  };
  // The edit last, as delete_edit takes it (and its bar) at the end.
  const std::vector<Target> targets = {{"a VOD's whole clip", world.whole_of(vod), false, false},
                                       {"a clip on a VOD's bar", on_vod_bar, true, false},
                                       {"a clip on an edit's bar", on_edit_bar, true, false},
                                       {"an edit", edit, false, true}};
  for (const Target& target : targets)
    for (const Command& command : commands) {
      // A clip on a bar is taken by `get_edit` but refused by `delete_edit`; an edit is taken by
      // the whole table.
      const bool taken = target.edit || (target.bar_clip && command.takes == Takes::edits_and_bar_clips);
      const std::string before = clip_rows(world);
      // Compared with its own earlier value, not with false, because commands run before may have
      // left the target waiting.
      const bool waiting = world.core->jobs.clips.is_waiting(target.id);
      const std::string answer = world.call(command.name, command.args(target.id));
      if (taken) {
        // Asks only that the kind wasn't the reason for a refusal. Other errors pass, such as
        // `show_edit` on something not rendered yet.
        EXPECT_NE(answer, "! That isn't an edit.") << command.name << " of " << target.kind;
        continue;
      }
      EXPECT_EQ(answer, "! That isn't an edit.") << command.name << " of " << target.kind;
      EXPECT_EQ(clip_rows(world), before) << command.name << " of " << target.kind;
      EXPECT_EQ(world.core->jobs.clips.is_waiting(target.id), waiting)
          << command.name << " of " << target.kind;
    }
}

}  // namespace
}  // namespace wq

namespace wq {
namespace {

// Every title and mark text the page sends is tidied alike, whichever
// command takes it: white space around it trimmed, control characters and
// the marks that turn text direction around dropped (a NUL would end the
// text for other programs, U+202E would show a file name backwards), at most
// 200 characters kept.
TEST_F(EditCommandsTest, EveryTitleIsTidiedAlike) {
  const int64_t edit = new_edit();
  add_range(edit, 10, 20);
  const int64_t clip = world.json("add_clip", {{"vodId", vod}, {"start", 1}, {"end", 2}})["id"];
  // Made up front for `set_mark_text`, which needs a mark to change. The other rows make what they
  // check or rename something that exists.
  const int64_t mark = world.json("add_mark", {{"vodId", vod}, {"time", 3}, {"kind", "chapter"}})["id"];
  // The explicit length of 8 keeps the NUL after "Part" and the literal's closing one; without it
  // the string would end at the first. Then come direction marks, an escape, a delete and U+0085,
  // with white space at both ends.
  const std::string typed = std::string(" \tPart\0", 8) + "\u202E one\x1b[2J\u2066 end\u2069\x7f\u0085 ";
  // Single characters are dropped, not whole terminal sequences: the escape goes and "[2J" stays
  // as plain text. The spaces between the words stay too.
  const std::string tidy = "Part one[2J end";
  // Reads the row with the highest id, so it has to run straight after the command whose row is
  // wanted. Table and column are joined into the text because SQL can't bind names, and the
  // callers pass fixed ones.
  auto newest = [&](const char* table, const char* column) {
    std::lock_guard lock(world.core->library.mutex);
    const std::string query =
        std::string("SELECT ") + column + " FROM " + table + " ORDER BY id DESC LIMIT 1";
    return world.db().conn.query_text(query)->value_or("(none)");
  };
  auto title_of = [&](int64_t id) {
    std::lock_guard lock(world.core->library.mutex);
    return world.db().conn.query_text("SELECT title FROM clips WHERE id = ?1", id)->value_or("(none)");
  };
  struct Row {
    std::string command;
    json args;
    // Reads back the stored text and is called after the command has run, so the check is on what
    // was saved and not on what was answered.
    std::function<std::string()> stored;
  };
  const std::vector<Row> rows = {
      {"rename_edit", {{"id", edit}, {"title", typed}}, [&] { return title_of(edit); }},
      {"rename_clip", {{"id", clip}, {"title", typed}}, [&] { return title_of(clip); }},
      {"add_range_to_edit",
       {{"editId", edit}, {"vodId", vod}, {"start", 30}, {"end", 31}, {"title", typed}},
       [&] { return newest("items", "title"); }},
      {"put_in_edit",
       {{"editId", edit},
        {"items", {{{"kind", "range"}, {"vodId", vod}, {"start", 40}, {"end", 41}, {"title", typed}}}},
        {"bar", false}},
       [&] { return newest("items", "title"); }},
      {"put_in_edit",
       {{"editId", edit},
        {"items", {{{"kind", "highlight"}, {"vodId", vod}, {"start", 50}, {"end", 51}, {"title", typed}}}},
        {"bar", false}},
       [&] {
         // A highlight's title is kept on its group row, so the newest row of that kind is asked
         // for instead of the newest item.
         std::lock_guard lock(world.core->library.mutex);
         return world.db()
             .conn.query_text("SELECT title FROM items WHERE kind = 'group' ORDER BY id DESC LIMIT 1")
             ->value_or("(none)");
       }},
      {"add_mark",
       {{"vodId", vod}, {"time", 4}, {"kind", "highlight"}, {"text", typed}},
       [&] { return newest("marks", "text"); }},
      {"add_edit_mark",
       {{"editId", edit}, {"time", 1}, {"kind", "chapter"}, {"text", typed}},
       [&] { return newest("marks", "text"); }},
      {"set_mark_text",
       {{"id", mark}, {"text", typed}},
       [&] {
         std::lock_guard lock(world.core->library.mutex);
         return world.db().conn.query_text("SELECT text FROM marks WHERE id = ?1", mark)->value_or("(none)");
       }},
  };
  for (const Row& row : rows) {
    const std::string answer = world.call(row.command, row.args);
    EXPECT_FALSE(answer.starts_with("!")) << row.command << ": " << answer;
    EXPECT_EQ(row.stored(), tidy) << row.command;
  }
  // Nothing but such characters is no name.
  EXPECT_EQ(world.call("rename_edit", {{"id", edit}, {"title", std::string("\u202E\0\x1b", 6)}}),
            "! An edit needs a name.");
}

}  // namespace
}  // namespace wq
