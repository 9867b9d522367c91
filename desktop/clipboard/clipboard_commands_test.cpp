// Copy, cut, paste, undo and redo through the dispatcher on a real library:
// restores that make clips anew, show cut clips again or fail halfway and
// change nothing; the app clipboard's text check, found and refused copies,
// cut clips kept until the next copy, and a pasted ready clip getting a copy
// of its file from the clips job.

#include "desktop/clipboard/clipboard_commands.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/store/paths.h"
#include "core/testing/scoped_env.h"
#include "desktop/clips/testing/clips_world.h"
#include "desktop/edits/edit_commands.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A library with two VODs of 600 seconds, driven through the registered commands as the page would
// drive it. Most tests work on vod; other is there for pastes that a VOD's bar must refuse.
class ClipboardCommandsTest : public ::testing::Test {
 protected:
  ClipboardCommandsTest() {
    register_clipboard_commands(world.registry);
    register_history_commands(world.registry);
    register_edit_lifecycle_commands(world.registry);
    register_piece_commands(world.registry);
    vod = world.add_file_vod(world.paths().root / "talk.mp4", 600);
    other = world.add_file_vod(world.paths().root / "walk.mp4", 600, "Walk");
  }

  json vod_view() const { return {{"kind", "vod"}, {"id", vod}}; }
  static json edit_view(int64_t edit) { return {{"kind", "edit"}, {"id", edit}}; }
  int64_t add_clip(double start, double end) {
    return world.json("add_clip", {{"vodId", vod}, {"start", start}, {"end", end}})["id"];
  }
  // The shown clips of the VOD's bar: their ids in bar order.
  std::vector<int64_t> bar() {
    std::vector<int64_t> ids;
    for (const json& clip : world.json("list_clips", {{"vodId", vod}}))
      if (clip["shown"]) ids.push_back(clip["id"]);
    return ids;
  }
  // Makes a clip look rendered without running the job: a file in the clips folder and a renders
  // row that says ready. The UPDATE needs the clip's row to exist already, so the clip must be
  // added first.
  fs::path make_ready(int64_t clip, const std::string& bytes) {
    const fs::path file = clips_dir(world.paths().root) / (std::to_string(clip) + "-1.mp4");
    testing::write_file(file, bytes);
    world.exec("UPDATE renders SET status = 'ready', file_ext = 'mp4', make = 1 WHERE clip_id = ?1", clip);
    return file;
  }
  // Does both halves of a copy. copy_items fills the app clipboard, and copied_text then records
  // the text that a later paste must repeat. Both this and paste_on_bar default to "copied", so a
  // paste matches unless a test passes something else.
  json copy(const json& items, const std::string& text = "copied") {
    const json summaries = world.json("copy_items", {{"items", items}});
    world.json("copied_text", {{"text", text}});
    return summaries;
  }
  // Returns the raw answer rather than parsed JSON, because tests also compare "null" for a paste
  // that did nothing and "! " followed by the text of an error.
  std::string paste_on_bar(const json& target, const std::string& text = "copied") {
    return world.call("paste_items", {{"target", target}, {"bar", true}, {"text", text}});
  }
  // Call only when the document has a step to undo, since back() needs a list that isn't empty.
  std::string newest_label(const Doc& doc) { return world.core->history.undo[doc].back().label; }
  json last_event(const std::string& name) {
    json found;
    // Runs through all events without stopping, so the last match wins. Without a match the result
    // is a null value.
    for (const auto& event : world.events.events())
      if (event.name == name) found = event.payload;
    return found;
  }

  testing::ClipsWorld world;
  int64_t vod = 0, other = 0;
};

TEST_F(ClipboardCommandsTest, UndoingADeleteMakesTheClipAnewAndRedoTakesItAgain) {
  const int64_t kept = add_clip(1, 5), deleted = add_clip(10, 20);
  world.json("delete_clip", {{"id", deleted}});
  const json step = world.json("undo", {{"view", vod_view()}});
  EXPECT_EQ(step["doc"], vod_view());
  EXPECT_EQ(step["label"], "Clip deleted");
  // The page gets the revision twice, in the command's answer and in the restored event, and the
  // two must agree.
  EXPECT_EQ(step["revision"], last_event("restored")["revision"]);
  EXPECT_EQ(last_event("restored")["kind"], "vod");
  const auto now = bar();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0], kept);
  const int64_t again = now[1];
  // The deleted row is not revived: undo inserts a clip with the same times under a new id, and
  // its render is wanted again. Redo must therefore delete the new id, which the checks below
  // confirm.
  EXPECT_NE(again, deleted);
  EXPECT_EQ(world.clip(again)->start, 10);
  EXPECT_TRUE(world.core->jobs.clips.wanted(again));

  EXPECT_EQ(world.json("redo", {{"view", vod_view()}})["label"], "Clip deleted");
  EXPECT_EQ(bar(), std::vector<int64_t>{kept});
  EXPECT_FALSE(world.clip(again));
  // The only undone step has been redone, so there is nothing left and the answer is null rather
  // than an error.
  EXPECT_EQ(world.call("redo", {{"view", vod_view()}}), "null");
  // The step went back to the undo side under the new id, so undoing it
  // again brings the clip back once more.
  EXPECT_EQ(world.json("undo", {{"view", vod_view()}})["label"], "Clip deleted");
  EXPECT_EQ(bar().size(), 2u);
}

TEST_F(ClipboardCommandsTest, AMarkAddedWhileAnEditWasInViewIsUndoneFromEitherView) {
  const int64_t edit = world.json("create_edit")["id"];
  world.json("set_view", {{"view", edit_view(edit)}});
  world.json("add_mark", {{"vodId", vod}, {"time", 30}, {"text", nullptr}});
  const json step = world.json("undo", {{"view", edit_view(edit)}});
  // The mark belongs to the VOD, so the answer names the VOD as the changed document even though
  // undo was asked for from the edit. Redo then works from the VOD's own view.
  EXPECT_EQ(step["doc"], vod_view());
  EXPECT_EQ(world.json("list_marks", {{"vodId", vod}}).size(), 0u);
  EXPECT_EQ(world.json("redo", {{"view", vod_view()}})["doc"], vod_view());
  EXPECT_EQ(world.json("list_marks", {{"vodId", vod}}).size(), 1u);
  // The mark has just been redone, yet asking from an edit that was never in view doesn't reach
  // its step.
  EXPECT_EQ(world.call("undo", {{"view", json{{"kind", "edit"}, {"id", 999}}}}), "null");
}

TEST_F(ClipboardCommandsTest, ARestoreThatFailsHalfwayChangesNothingAndKeepsItsStep) {
  const int64_t edit = world.json("create_edit")["id"];
  const json view = world.json(
      "add_range_to_edit", {{"editId", edit}, {"vodId", vod}, {"start", 10}, {"end", 20}, {"title", "Part"}});
  const int64_t on_bar = world.json("add_edit_clip", {{"editId", edit}, {"from", 0}, {"to", 5}})["id"];
  // One step takes the piece and the bar clip away.
  world.json("remove_from_edit", {{"id", edit},
                                  {"pieces", {view["pieces"][0]["id"]}},
                                  {"stretches", json::array()},
                                  {"clips", {on_bar}}});
  auto items = [&] { return world.scalar("SELECT count(*) FROM items WHERE clip_id = ?1", edit); };
  ASSERT_EQ(items(), 0);

  // Putting the piece back works; making the bar clip anew then fails.
  world.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON clips BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string failed = world.call("undo", {{"view", edit_view(edit)}});
  // The count of 0 below shows that the piece, put back before the trigger fired, was rolled back
  // together with the failed clip.
  EXPECT_TRUE(failed.starts_with("! ")) << failed;
  EXPECT_EQ(items(), 0);
  EXPECT_EQ(world.json("edit_clips", {{"id", edit}}).size(), 0u);

  world.exec("DROP TRIGGER refuse");
  // The same step now succeeds and restores both, so the failed attempt had not used it up.
  EXPECT_EQ(world.json("undo", {{"view", edit_view(edit)}})["label"], "Pieces removed");
  EXPECT_EQ(items(), 1);
  EXPECT_EQ(world.json("edit_clips", {{"id", edit}}).size(), 1u);
}

TEST_F(ClipboardCommandsTest, ACutHidesAHeldClipUntilTheNextCopy) {
  const int64_t held = add_clip(1, 5), waiting = add_clip(10, 20);
  // The render is made ready before the copy, because the copied items are built at that moment.
  // The other clip is neither ready nor copied.
  const fs::path file = make_ready(held, "render");
  const json summary = copy({{{"kind", "clip"}, {"id", held}}});
  EXPECT_EQ(summary[0]["kind"], "clip");
  EXPECT_EQ(summary[0]["first"]["vodTitle"], "Talk");

  world.json("cut_clips", {{"ids", {held, waiting}}});
  EXPECT_FALSE(world.clip(waiting));  // its render wasn't held: gone at once
  ASSERT_TRUE(world.clip(held));
  EXPECT_FALSE(world.clip(held)->shown);
  EXPECT_EQ(newest_label({Doc::Kind::vod, vod}), "Clips cut");

  // Undo shows the same clip again; redo hides it again, as cut.
  world.json("undo", {{"view", vod_view()}});
  EXPECT_TRUE(world.clip(held)->shown);
  world.json("redo", {{"view", vod_view()}});
  EXPECT_FALSE(world.clip(held)->shown);
  // The file has to outlast the cut, as the clipboard still holds this clip and a paste may need
  // its render.
  EXPECT_TRUE(fs::exists(file));

  // What is copied here doesn't matter. Any new copy replaces the old content, and copy_items then
  // drops the clips that were cut under it, along with their files.
  copy({{{"kind", "range"}, {"vodId", vod}, {"start", 30}, {"end", 40}}});
  EXPECT_FALSE(world.clip(held));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ClipboardCommandsTest, PastingChecksTheTextAndFindsOrRefusesWhatIsThere) {
  const json summary = copy({{{"kind", "range"}, {"vodId", vod}, {"start", 30}, {"end", 700}}});
  EXPECT_EQ(summary[0]["kind"], "stretch");
  EXPECT_EQ(summary[0]["first"]["end"], 600);  // cut to the VOD's end
  // The text must match exactly: one added line break makes it count as something else on the
  // system clipboard, and the paste answers null.
  EXPECT_EQ(paste_on_bar(vod_view(), "copied\n"), "null");

  const json first = json::parse(paste_on_bar(vod_view()));
  EXPECT_EQ(first["clips"].size(), 1u);
  EXPECT_EQ(newest_label({Doc::Kind::vod, vod}), "Clip pasted");
  // The bar already has a clip of 30 to 600, so the second paste makes none and answers the
  // existing one under "found".
  const json second = json::parse(paste_on_bar(vod_view()));
  EXPECT_EQ(second["clips"].size(), 0u);
  ASSERT_EQ(second["found"].size(), 1u);
  EXPECT_EQ(second["found"][0]["id"], first["clips"][0]["id"]);

  // Refusal is counted per item while at least one can be pasted: the other VOD's range is refused
  // and 50 to 60 still becomes a clip. When everything is refused, as in the next copy, the whole
  // paste fails with an error.
  copy({{{"kind", "range"}, {"vodId", other}, {"start", 1}, {"end", 2}},
        {{"kind", "range"}, {"vodId", vod}, {"start", 50}, {"end", 60}}});
  const json mixed = json::parse(paste_on_bar(vod_view()));
  EXPECT_EQ(mixed["refused"], 1);
  EXPECT_EQ(mixed["clips"].size(), 1u);
  copy({{{"kind", "range"}, {"vodId", other}, {"start", 1}, {"end", 2}}});
  EXPECT_EQ(paste_on_bar(vod_view()), "! Clips of another VOD go in an edit.");
  // This fails while the place is being worked out, before anything is pasted, so the clipboard
  // still holds the range for the paste into the edit below.
  EXPECT_EQ(world.call("paste_items", {{"target", vod_view()}, {"bar", false}, {"text", "copied"}}),
            "! A VOD's timeline takes no pieces: paste on its clip bar.");

  const int64_t edit = world.json("create_edit")["id"];
  const json into = json::parse(
      world.call("paste_items", {{"target", edit_view(edit)}, {"bar", false}, {"text", "copied"}}));
  // No "at" was given, so the paste goes in at 0, and the copied range from 1 to 2 lasts one
  // second: the span is 0 to 1.
  EXPECT_EQ(into["span"], json::parse("[0, 1]"));
  EXPECT_EQ(into["view"]["pieces"].size(), 1u);
  EXPECT_EQ(newest_label({Doc::Kind::edit, edit}), "Pasted");
  EXPECT_EQ(world.json("undo", {{"view", edit_view(edit)}})["label"], "Pasted");
  EXPECT_EQ(world.scalar("SELECT count(*) FROM items WHERE clip_id = ?1", edit), 0);
}

TEST_F(ClipboardCommandsTest, APastedReadyClipGetsACopyOfItsFile) {
  const int64_t source = add_clip(1, 5);
  // The contents are distinctive, 4096 bytes and then a short ending, so a copy cut short would
  // not compare equal.
  const fs::path file = make_ready(source, std::string(4096, 'r') + "render bytes");
  copy({{{"kind", "clip"}, {"id", source}}});
  const int64_t edit = world.json("create_edit")["id"];
  const json pasted = json::parse(paste_on_bar(edit_view(edit)));
  ASSERT_EQ(pasted["clips"].size(), 1u);
  const int64_t made = pasted["clips"][0]["id"];
  // What happens in the clips folder meanwhile: the copy may only arrive
  // under its final name whole, by a rename.
  const int watcher = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(inotify_add_watch(watcher, clips_dir(world.paths().root).c_str(), IN_CREATE | IN_MOVED_TO), 0);
  // The paste has already stored the ready file under the new clip's id and queued the clip, so
  // the job finds both when it starts.
  world.start_jobs();
  const auto settled = world.settled(made);
  ASSERT_TRUE(settled);
  ASSERT_EQ(settled->status, RenderStatus::ready) << settled->error.value_or("");
  ASSERT_TRUE(settled->file_path);
  EXPECT_NE(*settled->file_path, file);
  EXPECT_EQ(testing::read_file(*settled->file_path), testing::read_file(file));

  std::vector<std::string> created, moved_in;
  // Events are read in place through a cast, so the buffer needs the alignment of inotify_event.
  alignas(inotify_event) char buffer[8192];
  for (ssize_t got; (got = read(watcher, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len) (event->mask & IN_CREATE ? created : moved_in).emplace_back(event->name);
      // Events vary in size: each is a fixed header followed by len bytes of name, so the step to
      // the next must add both.
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watcher);
  const std::string name = settled->file_path->filename().string();
  // A file opened directly under its final name would show up as created, and a reader could see
  // it half written. A rename shows up only as moved in, and exactly once.
  EXPECT_EQ(std::ranges::count(created, name), 0) << "written straight to its final name";
  EXPECT_EQ(std::ranges::count(moved_in, name), 1);
}

}  // namespace
}  // namespace wq
