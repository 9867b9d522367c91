// The clip commands through the dispatcher on a real library: what each
// answers, queues, records in the undo history and sends, and that a
// removal touches files and sends events only once its transaction is in.

#include "desktop/clips/clip_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "core/store/paths.h"
#include "core/testing/scoped_env.h"
#include "core/vods/new_clip_row.h"
#include "desktop/clips/testing/clips_world.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own world and one 600-second VOD. The tests reach the commands by name:
// `world.call` gives the answer as text, with "! " before a failure's message, and `world.json`
// gives it parsed.
class ClipCommandsTest : public ::testing::Test {
 protected:
  // The length matters to the tests: a range starting at 600 is refused, and one ending at 900 is
  // cut back to 600.
  ClipCommandsTest() { vod = world.add_file_vod(world.paths().root / "talk.mp4", 600); }

  // Goes through the real command, so it also queues the clip and, for a shown one, records an
  // undo step. Tests that count either have to allow for that.
  int64_t add(double start, double end, bool shown = true) {
    return world.json("add_clip", {{"vodId", vod}, {"start", start}, {"end", end}, {"shown", shown}})["id"];
  }
  std::vector<int64_t> waiting() { return world.core->jobs.clips.snapshot().second; }
  // The steps come oldest first, so `back()` is the newest. Indexing with `[]` adds an empty entry
  // for a document that has no history yet.
  std::vector<std::string> labels(const Doc& doc) {
    std::vector<std::string> out;
    for (const HistoryEntry& step : world.core->history.undo[doc]) out.push_back(step.label);
    return out;
  }
  // A ready render file for the clip, as the clips job would leave it.
  fs::path make_ready(int64_t clip) {
    // The name has to agree with the row set below: clip 7 with make 1 and extension mp4 is
    // "7-1.mp4". The clip's place in the queue is left alone, so a test that needs it out of there
    // removes it itself.
    const fs::path file = clips_dir(world.paths().root) / (std::to_string(clip) + "-1.mp4");
    testing::write_file(file, "render of " + std::to_string(clip));
    world.exec("UPDATE renders SET status = 'ready', file_ext = 'mp4', make = 1 WHERE clip_id = ?1", clip);
    return file;
  }

  // An edit of one second of each VOD, in order.
  int64_t new_edit(const std::vector<int64_t>& vods) {
    // The lock ends with this function, so the commands a test calls next can take it.
    std::lock_guard lock(world.core->library.mutex);
    auto edit = new_clip_row(world.db().conn, "Edit", std::nullopt);
    EXPECT_TRUE(edit);
    int64_t position = 0;
    for (int64_t piece_vod : vods) {
      // Times in this table count 705600000 to the second, so each piece runs from 0 to 1 s. A VOD
      // named twice gets two pieces at different positions.
      auto added = world.db().conn.run(
          "INSERT INTO items (clip_id, position, kind, vod_id, start, end) VALUES (?1, ?2, 'piece', ?3, 0, "
          "705600000)",
          *edit, position++, piece_vod);
      EXPECT_TRUE(added);
    }
    return *edit;
  }

  testing::ClipsWorld world;
  int64_t vod = 0;
  const Doc of_vod() const { return Doc{Doc::Kind::vod, vod}; }
};

TEST_F(ClipCommandsTest, AddingQueuesAndRecordsOneStep) {
  const json one = world.json("add_clip", {{"vodId", vod}, {"start", 10}, {"end", 20}});
  EXPECT_EQ(one["status"], "waiting");
  EXPECT_EQ(one["bar"], (json{{"kind", "vod"}, {"id", vod}}));
  EXPECT_EQ(one["title"], "Clip at 0:10");
  // The middle range is the one already on the bar. Its clip is answered in its place with its old
  // id and isn't queued again, so the queue holds the first clip, then 30-40, then 50-60.
  const json many = world.json("add_clips", {{"vodId", vod}, {"ranges", {{30, 40}, {10, 20}, {50, 60}}}});
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(many[1]["id"], one["id"]);
  EXPECT_EQ(waiting(), (std::vector<int64_t>{one["id"], many[0]["id"], many[2]["id"]}));
  EXPECT_EQ(labels(of_vod()), (std::vector<std::string>{"Clip added", "Clips added"}));

  // Working clips go to the front, the first range's first.
  const json hidden = world.json("add_piece_clips", {{"vodId", vod}, {"ranges", json::array()}});
  EXPECT_TRUE(hidden.empty());
  // These are two calls, and each puts its clip at the very front, so the later `b` stands before
  // `a`. Within a single call the ranges would keep their order.
  const int64_t a = add(70, 71, false), b = add(72, 73, false);
  EXPECT_EQ(waiting().front(), b);
  EXPECT_EQ(waiting()[1], a);
  EXPECT_EQ(labels(of_vod()).size(), 2u) << "hidden clips change no snapshot";

  EXPECT_EQ(world.call("add_clip", {{"vodId", 999}, {"start", 1}, {"end", 2}}), "! That VOD is gone.");
  // A VOD is looked up before its ranges, so even an empty list fails for an unknown one. An
  // edit's empty list, further down, is answered with an empty array.
  EXPECT_EQ(world.call("add_clips", {{"vodId", 999}, {"ranges", json::array()}}), "! That VOD is gone.");
  EXPECT_EQ(world.call("add_clip", {{"vodId", vod}, {"start", 5}, {"end", 5}}),
            "! A clip has to end after it starts.");
  EXPECT_EQ(world.call("add_clip", {{"vodId", vod}, {"start", -1}, {"end", 5}}),
            "! A clip has to end after it starts.");
  // The start is what counts here: 600 is the very end of the video, so nothing is left to clip.
  EXPECT_EQ(world.call("add_clip", {{"vodId", vod}, {"start", 600}, {"end", 700}}),
            "! That's past the end of the video.");
  // A failure on the third range leaves the bar as it was.
  const int64_t before = world.scalar("SELECT count(*) FROM clips WHERE bar_of IS NOT NULL");
  // The first two ranges are good and the third ends before it starts, so clips already inserted
  // in the transaction have to go again.
  EXPECT_EQ(world.call("add_clips", {{"vodId", vod}, {"ranges", {{100, 101}, {102, 103}, {9, 8}}}}),
            "! A clip has to end after it starts.");
  EXPECT_EQ(world.scalar("SELECT count(*) FROM clips WHERE bar_of IS NOT NULL"), before);
  // A number sent as text is not converted. The test holds only the beginning of the message
  // fixed.
  EXPECT_TRUE(world.call("add_clip", {{"vodId", vod}, {"start", "1"}, {"end", 2}}).starts_with("! invalid args"));

  // An edit's bar: no existence check for an empty list.
  EXPECT_EQ(world.json("add_edit_clips", {{"editId", 999}, {"ranges", json::array()}}), json::array());
  EXPECT_EQ(world.call("add_edit_clip", {{"editId", 999}, {"from", 0}, {"to", 1}}),
            "! Nothing of the edit plays there.");
}

TEST_F(ClipCommandsTest, KeepRenameAndResize) {
  // Hidden, so adding it records no step, and the "Clip added" checked below can come only from
  // `keep_clip`.
  const int64_t clip = add(10, 20, false);
  const json kept = world.json("keep_clip", {{"id", clip}});
  EXPECT_TRUE(kept["shown"]);
  EXPECT_EQ(world.clip_events(clip), std::vector<std::string>{"clip:waiting"});
  EXPECT_EQ(labels(of_vod()), std::vector<std::string>{"Clip added"});

  const std::string long_title(300, 'x');
  // White space is trimmed before the title is cut to 200 characters. Cutting first would let the
  // two leading spaces use up places and leave 198 letters.
  EXPECT_EQ(world.json("rename_clip", {{"id", clip}, {"title", "  " + long_title + "\n"}})["title"],
            long_title.substr(0, 200));
  EXPECT_EQ(labels(of_vod()).back(), "Clip renamed");
  EXPECT_EQ(world.call("rename_clip", {{"id", 999}, {"title", "x"}}), "! That clip is gone.");
  {
    // A blank title is refused without waiting for the library.
    std::lock_guard held(world.core->library.mutex);
    auto answer = std::async(std::launch::async, [&] { return world.call("rename_clip", {{"id", clip}, {"title", " \u3000 "}}); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer.get(), "! A clip needs a name.");
  }

  // The clip still waits from being added. Taking it out and marking it ready shows that the
  // resize itself sets it back to waiting and queues it.
  world.core->jobs.clips.remove_waiting(clip);
  make_ready(clip);
  // The start lies inside the video, so the end is shortened from 900 to 600 instead of the range
  // being refused.
  const json resized = world.json("set_clip_range", {{"id", clip}, {"start", 500}, {"end", 900}});
  EXPECT_EQ(resized["end"], 600.0);
  EXPECT_EQ(resized["status"], "waiting");
  EXPECT_EQ(waiting(), std::vector<int64_t>{clip});
  world.json("set_clip_range", {{"id", clip}, {"start", 500}, {"end", 550}});
  EXPECT_EQ(waiting(), std::vector<int64_t>{clip}) << "queued once";
  EXPECT_EQ(labels(of_vod()).back(), "Clip resized");
  EXPECT_EQ(world.call("set_clip_range", {{"id", clip}, {"start", 700}, {"end", 800}}),
            "! That's past the end of the video.");
}

// A VOD's whole clip and an edit are documents, not clips of a bar: every
// command meant for bar clips refuses them as gone and leaves the library,
// the clips job's queue and the undo history as they were.
TEST_F(ClipCommandsTest, BarClipCommandsRefuseAWholeClipAndAnEdit) {
  const int64_t bar_clip = add(10, 20);
  // Puts a chapter one second into the VOD's whole clip, so a command that wrongly removed that
  // clip's marks would change the count compared below.
  world.exec(
      "INSERT INTO marks (clip_id, vod_id, at, kind, text, created_at) SELECT id, whole_of, 705600000, "
      "'chapter', 'Intro', 0 FROM clips WHERE whole_of = ?1",
      vod);
  const int64_t edit = new_edit({vod});
  // Adding the bar clip queued it; with the queue empty, anything found there later was put there
  // by a refused command.
  world.core->jobs.clips.remove_waiting(bar_clip);
  const auto library = [&] {
    std::lock_guard lock(world.core->library.mutex);
    // In SQLite, joining text with NULL gives NULL, hence the `coalesce` around columns that may
    // be empty. A table without rows would turn the whole text into NULL, read here as "", so the
    // clip and the edit have to exist before this is first called.
    auto text = world.db().conn.query_text(
        "SELECT (SELECT group_concat(id || ':' || title || ':' || shown || ':' || coalesce(bar_of, '') || ':' || "
        "revision, ';') FROM clips) || '|' || (SELECT group_concat(id || ':' || clip_id || ':' || start || ':' || "
        "coalesce(end, ''), ';') FROM items) || '|' || (SELECT group_concat(clip_id || ':' || status, ';') FROM "
        "renders) || '|' || (SELECT count(*) FROM marks) || '|' || (SELECT group_concat(id || ':' || gone, ';') "
        "FROM vods)");
    EXPECT_TRUE(text) << text.error().text();
    return text ? text->value_or("") : "";
  };
  const std::string before = library();
  // This is a copy, so it stays as it was while the commands work on the live history.
  const auto history_before = world.core->history.undo;

  for (const int64_t document : {world.whole_of(vod), edit}) {
    // `delete_clips` names a real bar clip ahead of the document, so the refusal also has to spare
    // an id that was fine by itself.
    const std::vector<std::pair<std::string, json>> calls = {
        {"keep_clip", {{"id", document}}},
        {"rename_clip", {{"id", document}, {"title", "Renamed"}}},
        {"set_clip_range", {{"id", document}, {"start", 1}, {"end", 2}}},
        {"delete_clip", {{"id", document}}},
        {"delete_clips", {{"ids", {bar_clip, document}}}},
        {"cut_clips", {{"ids", {document}}}},
    };
    for (const auto& [name, args] : calls)
      EXPECT_EQ(world.call(name, args), "! That clip is gone.") << name << " of clip " << document;
    // `show_clip` has its own refusal: it asks for a ready file, which neither document has.
    EXPECT_EQ(world.call("show_clip", {{"id", document}}), "! That clip's file isn't made yet.");
  }
  EXPECT_EQ(library(), before);
  EXPECT_TRUE(waiting().empty()) << "no stray render queued";
  // The number of documents is compared before the loop below indexes the live map, since indexing
  // could add an entry and hide a difference.
  EXPECT_EQ(world.core->history.undo.size(), history_before.size());
  for (const auto& [doc, steps] : history_before)
    EXPECT_EQ(world.core->history.undo[doc].size(), steps.size());
  EXPECT_TRUE(world.clip(bar_clip)) << "the bar clip named beside a document stays";
}

TEST_F(ClipCommandsTest, DeletingRemovesFilesAfterTheCommit) {
  const int64_t a = add(1, 2), b = add(3, 4);
  const fs::path file_a = make_ready(a), file_b = make_ready(b);
  testing::write_file(clip_thumb_path(world.paths().root, a), "picture");

  // One missing id: nothing is deleted.
  EXPECT_EQ(world.call("delete_clips", {{"ids", {a, 999, b}}}), "! That clip is gone.");
  // `a` comes before the missing id in the list and still survives, because every id is looked up
  // before the first row is deleted.
  EXPECT_TRUE(world.clip(a));
  EXPECT_TRUE(fs::exists(file_a));

  // A deletion the library refuses halfway rolls back and leaves every file.
  world.exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON clips WHEN old.id = " + std::to_string(b) +
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The row of `a` is deleted first and `b` is then refused, so the rollback has to bring `a`
  // back. Its files and events must be untouched, as they are handled after the commit.
  EXPECT_TRUE(world.call("delete_clips", {{"ids", {a, b}}}).starts_with("! "));
  EXPECT_TRUE(world.clip(a));
  EXPECT_TRUE(fs::exists(file_a));
  EXPECT_TRUE(fs::exists(clip_thumb_path(world.paths().root, a)));
  EXPECT_TRUE(world.clip_events(a).empty());
  // The trigger has to go, or the deletion of `b` below would be refused as well.
  world.exec("DROP TRIGGER refuse");

  // An edit's bar clip among them: one step per document.
  const int64_t edit = new_edit({vod});
  const int64_t on_edit = world.json("add_edit_clip", {{"editId", edit}, {"from", 0}, {"to", 0.5}})["id"];
  // The ids of two documents are mixed on purpose. The VOD loses two clips and gets one step,
  // "Clips deleted"; the edit loses one and gets "Clip deleted".
  EXPECT_EQ(world.call("delete_clips", {{"ids", {a, on_edit, b}}}), "null");
  EXPECT_FALSE(world.clip(on_edit));
  EXPECT_EQ(labels(Doc{Doc::Kind::edit, edit}).back(), "Clip deleted");
  EXPECT_FALSE(world.clip(a));
  EXPECT_FALSE(fs::exists(file_a));
  EXPECT_FALSE(fs::exists(file_b));
  EXPECT_FALSE(fs::exists(clip_thumb_path(world.paths().root, a)));
  // Exactly one event also shows that the failed attempts before sent none.
  EXPECT_EQ(world.clip_events(a), std::vector<std::string>{"clip-removed"});
  EXPECT_EQ(labels(of_vod()).back(), "Clips deleted");

  // A clip already gone: null, nothing recorded.
  const size_t steps = labels(of_vod()).size();
  // Deleting a single clip that is gone counts as done, unlike `delete_clips`, which fails on a
  // missing id.
  EXPECT_EQ(world.call("delete_clip", {{"id", a}}), "null");
  EXPECT_EQ(labels(of_vod()).size(), steps);

  // A render handed out for good stays on disk; a copy handed out keeps its folder.
  const int64_t c = add(5, 6), d = add(7, 8);
  const fs::path file_c = make_ready(c), file_d = make_ready(d);
  world.exec("UPDATE renders SET handed_out = 2 WHERE clip_id = ?1", c);
  const fs::path copy = clip_dir(world.paths().root, d) / "Talk.mp4";
  fs::create_directories(copy.parent_path());
  // A hard link is a second name for the same data, so the copy stays whole when the render's own
  // name is removed.
  fs::create_hard_link(file_d, copy);
  world.exec("UPDATE renders SET handed_out = 1 WHERE clip_id = ?1", d);
  EXPECT_EQ(world.call("delete_clip", {{"id", c}}), "null");
  EXPECT_EQ(world.call("delete_clip", {{"id", d}}), "null");
  // With `handed_out` at 2 the render itself stays; with 1 the render goes and the copy in the
  // clip's folder stays.
  EXPECT_TRUE(fs::exists(file_c));
  EXPECT_FALSE(fs::exists(file_d));
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(labels(of_vod()).back(), "Clip deleted");
}

TEST_F(ClipCommandsTest, ForgettingClipsWhoseFilesWereDeleted) {
  EXPECT_EQ(world.call("forget_gone_clips", json::object()), "! Say whose clip bar: a VOD's or an edit's.");
  EXPECT_EQ(world.call("forget_gone_clips", {{"vodId", vod}, {"editId", 1}}),
            "! Say whose clip bar: a VOD's or an edit's.");
  // What counts is whether an id was given, not its value: 0 is an id, whose bar is simply empty,
  // and null is the same as leaving it out.
  EXPECT_EQ(world.call("forget_gone_clips", {{"vodId", 0}, {"editId", nullptr}}), "null");

  const int64_t kept = add(1, 2), gone = add(3, 4), hidden = add(5, 6, false);
  make_ready(kept);
  // The row still says ready while its file is gone. The folder is still there, which is what lets
  // the command take the file for deleted.
  fs::remove(make_ready(gone));
  fs::remove(make_ready(hidden));
  EXPECT_EQ(world.call("forget_gone_clips", {{"vodId", vod}}), "null");
  EXPECT_TRUE(world.clip(kept));
  EXPECT_FALSE(world.clip(gone));
  EXPECT_TRUE(world.clip(hidden)) << "hidden clips aren't judged";
  EXPECT_EQ(labels(of_vod()).back(), "Clip's file deleted");

  // The whole clips folder missing (a drive not there): nothing is removed.
  fs::remove_all(clips_dir(world.paths().root));
  // The file of `kept` can't be found now either, but its folder is missing too, so the clip is
  // not taken for gone.
  EXPECT_EQ(world.call("forget_gone_clips", {{"vodId", vod}}), "null");
  EXPECT_TRUE(world.clip(kept));
}

TEST_F(ClipCommandsTest, ShowingAClipHandsOutANamedFile) {
  std::vector<fs::path> revealed;
  // Stands in for the file manager and notes each path it is asked to show.
  world.hooks.reveal_item = [&](const fs::path& path) -> Result<void> {
    revealed.push_back(path);
    return {};
  };
  world.exec("UPDATE vods SET published = '2024-03-05', title = 'Late night: Q&A [part 2]' WHERE id = ?1", vod);
  EXPECT_EQ(world.call("show_clip", {{"id", add(10, 20)}}), "! That clip's file isn't made yet.");
  EXPECT_EQ(world.call("show_clip", {{"id", 999}}), "! That clip's file isn't made yet.");

  // 125.25 s is 2 min 5.250 s and 200 s is 3 min 20 s, which gives the times in the file name
  // below. The colon of the title is dropped and its square brackets become round ones.
  const int64_t shown = add(125.25, 200);
  const fs::path render = make_ready(shown);
  EXPECT_EQ(world.call("show_clip", {{"id", shown}}), "null");
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0], clip_dir(world.paths().root, shown) /
                             "2024-03-05 Late night Q&A (part 2) 00h02m05.250s-00h03m20.000s.mp4");
  // Both paths lead to the same file on disk, so handing a clip out makes no second copy of the
  // video.
  EXPECT_TRUE(fs::equivalent(revealed[0], render));
  EXPECT_EQ(world.scalar("SELECT handed_out FROM renders WHERE clip_id = ?1", shown), 1);
  world.call("show_clip", {{"id", shown}});
  EXPECT_EQ(revealed[1], revealed[0]) << "the earlier hand-out is reused";

  world.hooks.reveal_item = [](const fs::path&) -> Result<void> { return fail("No file manager answered."); };
  EXPECT_EQ(world.call("show_clip", {{"id", shown}}), "! No file manager answered.");
}

// The page's sentences about clip files name their folder, the home as "~".
TEST_F(ClipCommandsTest, TheClipsFolderIsNamedWithTheHomeAsTilde) {
  const fs::path root = world.paths().root;
  {
    // Lasts for this block, so the home is the library's parent folder here and the second case
    // starts without it.
    testing::ScopedEnv home("HOME", root.parent_path().string());
    EXPECT_EQ(world.json("clips_folder"), "~/" + root.filename().string() + "/clips");
  }
  testing::ScopedEnv elsewhere("HOME", "/nowhere/near");
  EXPECT_EQ(world.json("clips_folder"), clips_dir(root).string());
}

TEST_F(ClipCommandsTest, ListingAsksForMissingPicturesOnce) {
  const int64_t mp4 = add(1, 2), wav = add(3, 4), waiting_clip = add(5, 6), hidden = add(7, 8, false);
  make_ready(mp4);
  make_ready(hidden);
  // A sound file gets no picture, even with its extension in capitals.
  const fs::path sound = clips_dir(world.paths().root) / (std::to_string(wav) + "-1.WAV");
  testing::write_file(sound, "x");
  world.exec("UPDATE renders SET status = 'ready', file_ext = 'WAV', make = 1 WHERE clip_id = ?1", wav);
  const json listed = world.json("list_clips", {{"vodId", vod}});
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_FALSE(listed[3]["shown"]);
  auto batches = world.clips->pictures.snapshot().second;
  ASSERT_EQ(batches.size(), 1u);
  std::vector<int64_t> asked;
  for (const PictureRequest& request : batches[0].requests) asked.push_back(request.clip_id);
  // Ready videos are asked for, the hidden one included. The waiting clip has no file yet to take
  // a picture from.
  EXPECT_EQ(asked, (std::vector<int64_t>{mp4, hidden}));
  (void)waiting_clip;
  world.json("list_clips", {{"vodId", vod}});
  EXPECT_EQ(world.clips->pictures.snapshot().second.size(), 1u) << "each file is asked for once a run";

  EXPECT_EQ(world.json("list_clips", {{"vodId", 999}}), json::array());
  EXPECT_EQ(world.json("edit_clips", {{"id", 999}}), json::array());
}

TEST_F(ClipCommandsTest, SetViewNotesTheViewAndBringsItsStoryboardsFirst) {
  EXPECT_EQ(world.call("set_view", {{"view", {{"kind", "vod"}, {"id", vod}}}}), "null");
  EXPECT_EQ(world.core->history.view, of_vod());
  EXPECT_EQ(world.core->jobs.storyboards.snapshot().second, std::vector<int64_t>{vod});
  EXPECT_EQ(world.call("set_view", {{"view", nullptr}}), "null");
  EXPECT_EQ(world.core->history.view, std::nullopt);
  EXPECT_EQ(world.call("set_view", json::object()), "null");
  // Only documents can be in view, and a bar clip is not a kind of document.
  EXPECT_TRUE(world.call("set_view", {{"view", {{"kind", "clip"}, {"id", 1}}}}).starts_with("! invalid args"));

  // An edit of VODs A, B, A, C brings A, B, C to the front in that order.
  const int64_t b = world.add_file_vod("/b.mp4", 100), c = world.add_file_vod("/c.mp4", 100);
  const int64_t edit = new_edit({vod, b, vod, c});
  EXPECT_EQ(world.call("set_view", {{"view", {{"kind", "edit"}, {"id", edit}}}}), "null");
  const auto queued = world.core->jobs.storyboards.snapshot().second;
  // Stops the test if fewer are queued, as the next line reads three entries.
  ASSERT_GE(queued.size(), 3u);
  // The first VOD plays at positions 0 and 2 but is queued once, at the place of its first piece.
  EXPECT_EQ(std::vector<int64_t>(queued.begin(), queued.begin() + 3), (std::vector<int64_t>{vod, b, c}));
  // An edit that doesn't exist is no error for the page; the answer is the same null.
  EXPECT_EQ(world.call("set_view", {{"view", {{"kind", "edit"}, {"id", 12345}}}}), "null");
}

}  // namespace
}  // namespace wq
