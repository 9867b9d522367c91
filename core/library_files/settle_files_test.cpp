/*
 * Builds small libraries in temporary folders, settles them, and compares the rows and the files
 * on disk with what is expected. Files laid out for settling hold their own unfilled path as text,
 * so after a move the content still tells where a file was made, and a swapped or overwritten one
 * shows. The table test writes one row through record and reads it back through recorded. The two
 * failure tests fill a library with one file of every kind and settle it through FailingFileOps,
 * then again with the real operations. Libraries start as copies of one migrated database, which
 * must be closed before it is copied.
 */
#include "core/library_files/settle_files.h"

#include <gtest/gtest.h>

#include <map>

#include "core/base/testing/failing_file_ops.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::FailingFileOps;
using testing::FileOp;
using testing::FileOpCall;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Replaces "{root}", "{videos}" and "{out}" by the test's folders.
struct Places {
  // root is the library root and videos the folder given as third member of LibraryPaths. out is
  // neither, so a file there lies outside the library.
  fs::path root, videos, out;

  // Turns "{out}/talk.wav" into the path of talk.wav in this test's out folder. Text without a key
  // comes back unchanged.
  std::string operator()(std::string text) const {
    // std::pair deduces its types by value, so keys of different lengths all become const char*
    // and the list has a single element type.
    for (auto [key, folder] : {std::pair{"{root}", &root}, {"{videos}", &videos}, {"{out}", &out}}) {
      // The search starts again from the front after a replacement, so it ends only because a
      // folder's own path doesn't contain the key.
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
        text.replace(at, std::string_view(key).size(), folder->string());
    }
    return text;
  }
  // Null stays null, so a case without a path writes NULL to the row rather than an empty text.
  std::optional<std::string> opt(const std::optional<std::string>& text) const {
    if (!text) return std::nullopt;
    return (*this)(*text);
  }
};

// An empty library of the current format, migrated once for all the tests.
const fs::path& migrated_library() {
  // Declared before db_path so that it is built first and destroyed last; the folder has to
  // outlive the tests that copy from it.
  static TempDir folder;
  static fs::path db_path = [] {
    LibraryPaths paths{folder / "config", folder / "root", std::nullopt};
    EXPECT_TRUE(create_library_dirs(paths));
    // open_test_library copies just the one database file, so anything still in a log beside it
    // would be missing from the copies.
    EXPECT_TRUE(open_library(paths));  // closed again at once, with its log folded in
    return library_db_path(paths.app_data_dir);
  }();
  return db_path;
}

// A real library (format 43) in `folder`, with the test's folders.
LibraryDb open_test_library(const fs::path& folder, const Places& places) {
  LibraryPaths paths{folder / "config", places.root, places.videos};
  EXPECT_TRUE(create_library_dirs(paths));
  // copy_file throws if the target exists, so a folder can take one test library only. The config
  // folder has to be there before the copy, and the copy before open_library, which then finds a
  // library already in the current format.
  fs::copy_file(migrated_library(), library_db_path(paths.app_data_dir));
  auto db = open_library(paths);
  EXPECT_TRUE(db) << db.error().text();
  return std::move(*db);
}

// The one bound id also makes platform_id and url: id 5 gives 'v5' and a url ending in /5, so
// several VODs in one library differ in both. The path and extension columns are left out for the
// caller to fill.
void add_vod(sql::Connection& conn, std::int64_t id) {
  auto done = conn.run(
      "INSERT INTO vods (id, platform, platform_id, url, title, status, added_at) "
      "VALUES (?1, 'youtube', 'v' || ?1, 'https://example.invalid/' || ?1, 'a vod', 'queued', 0)",
      id);
  // ASSERT_ macros return from the function they stand in, which must therefore return void; the
  // calling test goes on after a failure here.
  ASSERT_TRUE(done) << done.error().text();
}

// A clip with its render row holding a file.
void add_render(sql::Connection& conn, std::int64_t clip, std::optional<std::int64_t> make,
                const std::optional<std::string>& path, const std::optional<std::string>& ext) {
  // The render is inserted only if the clip was, so the error shown is that of the first statement
  // that failed.
  auto done = conn.run("INSERT INTO clips (id, title, created_at) VALUES (?1, 'a clip', 0)", clip);
  if (done)
    done = conn.run("INSERT INTO renders (clip_id, make, file_path, file_ext) VALUES (?1, ?2, ?3, ?4)", clip,
                    make, path, ext);
  ASSERT_TRUE(done) << done.error().text();
}

// Takes the VOD's id as well because the place is named by both: stretch 3 of VOD 5 belongs at
// work/5.s3.wav.
void add_stretch(sql::Connection& conn, std::int64_t id, std::int64_t vod,
                 const std::optional<std::string>& audio, const std::optional<std::string>& ext) {
  auto done = conn.run(
      "INSERT INTO stretches (id, vod_id, start, status, audio, audio_ext) VALUES (?1, ?2, 0, 'done', ?3, "
      "?4)",
      id, vod, audio, ext);
  ASSERT_TRUE(done) << done.error().text();
}

// Picks the pair of path and extension columns a case works on. A new value needs a branch in both
// record and recorded; without one, recorded would prepare a null statement.
enum class Column { audio, video, received, section, render };

// One row's path and extension as stored. In the expected results both null means the row was
// cleared, and a path with a null extension means the row still points at something other than its
// place.
struct Recorded {
  std::optional<std::string> path;
  std::optional<std::string> ext;
  bool operator==(const Recorded&) const = default;
};

// Lets a failed EXPECT_EQ print both values. Null prints as "null", so it can be told from an
// empty text.
std::ostream& operator<<(std::ostream& out, const Recorded& r) {
  return out << "{" << r.path.value_or("null") << ", " << r.ext.value_or("null") << "}";
}

// Writes one recorded file: VOD 5's columns, stretch 3 of VOD 5, or clip 7's
// render with make `make`.
void record(sql::Connection& conn, Column column, const Recorded& value,
            std::optional<std::string> source = {}) {
  // The section and render branches leave this at its initial value, because their helpers check
  // their own statements; the check at the end then takes it as success.
  Result<void> done;
  // The UPDATEs below change an existing row and write nothing without it, and the stretch names
  // VOD 5 as its owner.
  if (column != Column::render) add_vod(conn, 5);
  switch (column) {
    case Column::audio:
      // source_path is written along with the audio because settling compares the two: audio at
      // the same path as the VOD's own file isn't extracted audio, and its row is cleared while
      // the file stays. The other audio cases pass null here.
      done = conn.run("UPDATE vods SET audio_path = ?1, audio_ext = ?2, source_path = ?3 WHERE id = 5",
                      value.path, value.ext, source);
      break;
    case Column::video:
      done = conn.run("UPDATE vods SET media_path = ?1, video_ext = ?2 WHERE id = 5", value.path, value.ext);
      break;
    case Column::received:
      // The received file's path lives in source_path, the same column the audio case fills with
      // the VOD's own file.
      done =
          conn.run("UPDATE vods SET source_path = ?1, received_ext = ?2 WHERE id = 5", value.path, value.ext);
      break;
    case Column::section:
      add_stretch(conn, 3, 5, value.path, value.ext);
      break;
    case Column::render:
      // With a null make the place is named by the clip alone, clips/7.mp4; a make of 2 would give
      // clips/7-2.mp4.
      add_render(conn, 7, std::nullopt, value.path, value.ext);
      break;
  }
  ASSERT_TRUE(done) << done.error().text();
}

// Reads back the columns that record wrote, by the same fixed ids, so it works only on a library
// record has filled.
Recorded recorded(sql::Connection& conn, Column column) {
  const char* sql = nullptr;
  switch (column) {
    case Column::audio:
      sql = "SELECT audio_path, audio_ext FROM vods WHERE id = 5";
      break;
    case Column::video:
      sql = "SELECT media_path, video_ext FROM vods WHERE id = 5";
      break;
    case Column::received:
      sql = "SELECT source_path, received_ext FROM vods WHERE id = 5";
      break;
    case Column::section:
      sql = "SELECT audio, audio_ext FROM stretches WHERE id = 3";
      break;
    case Column::render:
      sql = "SELECT file_path, file_ext FROM renders WHERE clip_id = 7";
      break;
  }
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt);
  auto row = stmt->step();
  // The first half says the step didn't fail, the second that there is a row, so a settling that
  // deleted the row would be caught here.
  EXPECT_TRUE(row && *row);
  return {stmt->column_optional_text(0), stmt->column_optional_text(1)};
}

// The table fills these by position, so a new field belongs at the end with a default, or the
// cases shift. Paths keep their placeholders here and are filled in for each case's own folders.
struct Case {
  const char* name;
  Column column;
  Recorded before;
  std::vector<const char*> files;  // made before, each holding its own path (unfilled) as text
  Recorded after;
  // Files there afterwards; "path=made at" also checks which file it is.
  std::vector<const char*> present;
  std::vector<const char*> absent;
  std::optional<const char*> source_path = {};  // VOD 5's source_path for the audio cases
  // How many rows settling should report as not moved. Zero also demands that nothing was written
  // to standard error.
  int failures = 0;
  // A plain function pointer, so a lambda given here can't capture and gets the folders as its
  // argument.
  void (*prepare)(const Places&) = nullptr;  // more to lay out before settling
};

// Gives a test its own folders, with places_ and paths_ naming the same root and videos. The table
// test makes its own set for each case instead.
class SettleFilesTest : public ::testing::Test {
 protected:
  SettleFilesTest() {
    places_ = {dir_ / "root", dir_ / "videos", dir_ / "out"};
    paths_ = {dir_ / "config", places_.root, places_.videos};
    fs::create_directories(paths_.app_data_dir);
  }

  TempDir dir_;
  Places places_;
  LibraryPaths paths_;
};

TEST_F(SettleFilesTest, EachRowEndsWhereItsRulesSay) {
  // In the first case the file is made at media/Some Title.MP4 and the row has no extension.
  // Afterwards the row must read media/5.mp4 with "mp4" in lower case, and media/5.mp4 must hold
  // the text "{root}/media/Some Title.MP4", which proves it is the moved file. In the case of
  // another library the recorded path doesn't exist, but a file with the same media/received/9.mkv
  // ending lies under this root and is taken for it.
  const Case cases[] = {
      {"an old name moves to the id's place",
       Column::video,
       {"{root}/media/Some Title.MP4", std::nullopt},
       {"{root}/media/Some Title.MP4"},
       {"{root}/media/5.mp4", "mp4"},
       {"{root}/media/5.mp4={root}/media/Some Title.MP4"},
       {"{root}/media/Some Title.MP4"}},
      {"a row already in place is left alone",
       Column::video,
       {"{root}/media/5.mp4", "mp4"},
       {"{root}/media/5.mp4"},
       {"{root}/media/5.mp4", "mp4"},
       {"{root}/media/5.mp4"},
       {}},
      {"an extension without a path is cleared", Column::audio, {std::nullopt, "m4a"}, {}, {}, {}, {}},
      {"audio read from the VOD's own file lets go of it",
       Column::audio,
       {"{out}/talk.wav", "wav"},
       {"{out}/talk.wav"},
       {},
       {"{out}/talk.wav"},
       {},
       "{out}/talk.wav"},
      {"a stretch's audio moves beside its VOD's",
       Column::section,
       {"{root}/work/old.WAV", std::nullopt},
       {"{root}/work/old.WAV"},
       {"{root}/work/5.s3.wav", "wav"},
       {"{root}/work/5.s3.wav={root}/work/old.WAV"},
       {"{root}/work/old.WAV"}},
      {"a user's own file added in place is skipped",
       Column::received,
       {"{out}/My Video.mp4", std::nullopt},
       {"{out}/My Video.mp4"},
       {"{out}/My Video.mp4", std::nullopt},
       {"{out}/My Video.mp4"},
       {}},
      {"a received file of another library turns up here",
       Column::received,
       {"{out}/media/received/9.mkv", "mkv"},
       {"{root}/media/received/9.mkv"},
       {"{root}/media/received/5.mkv", "mkv"},
       {"{root}/media/received/5.mkv={root}/media/received/9.mkv"},
       {"{root}/media/received/9.mkv"}},
      {"a render in the Videos folder is linked in and stays",
       Column::render,
       {"{videos}/Best bit.mp4", std::nullopt},
       {"{videos}/Best bit.mp4"},
       {"{root}/clips/7.mp4", "mp4"},
       {"{root}/clips/7.mp4={videos}/Best bit.mp4", "{videos}/Best bit.mp4"},
       {"{root}/clips/7.settling"}},
      {"a file without an extension clears its row",
       Column::audio,
       {"{root}/work/5", "m4a"},
       {"{root}/work/5"},
       {},
       {"{root}/work/5"},
       {}},
      {"an eleven-letter extension keeps a render's path",
       Column::render,
       {"{root}/clips/7.abcdefghijk", "mp4"},
       {"{root}/clips/7.abcdefghijk"},
       {"{root}/clips/7.abcdefghijk", std::nullopt},
       {"{root}/clips/7.abcdefghijk"},
       {}},
      {"a missing file inside the library clears its row",
       Column::video,
       {"{root}/media/gone.mp4", "mp4"},
       {},
       {},
       {},
       {}},
      {"a missing render inside the library keeps its path",
       Column::render,
       {"{root}/clips/gone.mp4", "mp4"},
       {},
       {"{root}/clips/gone.mp4", std::nullopt},
       {},
       {}},
      {"a missing file outside the library keeps its path",
       Column::video,
       {"{out}/gone.mp4", "mp4"},
       {},
       {"{out}/gone.mp4", std::nullopt},
       {},
       {}},
      {"a file outside the library is never touched",
       Column::video,
       {"{out}/Some Title.mp4", "mp4"},
       {"{out}/Some Title.mp4"},
       {"{out}/Some Title.mp4", std::nullopt},
       {"{out}/Some Title.mp4"},
       {"{root}/media/5.mp4"}},
      {"a render outside the library and the Videos folder is never touched",
       Column::render,
       {"{out}/7.mp4", std::nullopt},
       {"{out}/7.mp4"},
       {"{out}/7.mp4", std::nullopt},
       {"{out}/7.mp4"},
       {"{root}/clips/7.mp4"}},
      {"a link inside the library to a file outside is not followed",
       Column::video,
       {"{root}/media/linked.mp4", "mp4"},
       {"{out}/target.mp4"},
       {"{root}/media/linked.mp4", std::nullopt},
       {"{out}/target.mp4"},
       {"{root}/media/5.mp4"},
       {},
       0,
       [](const Places& places) {
         // The case's only file is made in out, so the media folder doesn't exist yet and the link
         // would fail without it.
         fs::create_directories(places.root / "media");
         // The row's path lies inside the root while the file it leads to doesn't, so judging by
         // the path alone would move something that isn't the library's.
         fs::create_symlink(places.out / "target.mp4", places.root / "media/linked.mp4");
       }},
      {"a file already at the place under another name is recorded",
       Column::video,
       {"{root}/media/other name.mp4", std::nullopt},
       {"{root}/media/5.mp4"},
       {"{root}/media/5.mp4", "mp4"},
       {"{root}/media/5.mp4", "{root}/media/other name.mp4={root}/media/5.mp4"},
       {},
       {},
       0,
       [](const Places& places) {
         // A hard link gives one file two names, so what lies at the place is the row's own file
         // and no conflict. The row changes to media/5.mp4 and the older name stays.
         fs::create_hard_link(places.root / "media/5.mp4", places.root / "media/other name.mp4");
       }},
      {"another file at the place is kept, and so is the row's",
       Column::video,
       {"{root}/media/Some Title.mp4", "mp4"},
       {"{root}/media/Some Title.mp4", "{root}/media/5.mp4"},
       {"{root}/media/Some Title.mp4", std::nullopt},
       {"{root}/media/Some Title.mp4", "{root}/media/5.mp4"},
       {},
       {},
       1},
      {"a file moved before its row was written is recorded",
       Column::video,
       {"{root}/media/Some Title.MP4", std::nullopt},
       {"{root}/media/5.mp4"},
       {"{root}/media/5.mp4", "mp4"},
       {"{root}/media/5.mp4"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New folders and a new library for each case, so no case sees what another left behind.
    TempDir dir;
    Places places{dir / "root", dir / "videos", dir / "out"};
    LibraryPaths paths{dir / "config", places.root, places.videos};
    // Runs before the library's folders are created and relies on write_file making missing parent
    // folders. prepare comes after it because its links need their targets to exist.
    for (const char* file : c.files) write_file(places(file), file);
    if (c.prepare) c.prepare(places);
    LibraryDb db = open_test_library(dir.path(), places);
    sql::Connection& conn = db.conn;
    record(conn, c.column, {places.opt(c.before.path), c.before.ext},
           c.source_path ? std::optional(places(*c.source_path)) : std::nullopt);

    ::testing::internal::CaptureStderr();
    // Standard error is captured over just this call, so errors holds what settling wrote and
    // nothing from the laying out.
    auto result = settle_library_files(db);
    std::string errors = ::testing::internal::GetCapturedStderr();
    // A missing file, or one outside the library, counts as settled even though its row keeps the
    // path; only a file that should have moved and couldn't is a failure.
    if (c.failures == 0) {
      EXPECT_TRUE(result) << result.error().text();
      EXPECT_EQ(errors, "");
    } else {
      // Has to stop the test, since the next line reads the error, which a success doesn't have.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), std::to_string(c.failures) + " not moved, left for the next start");
      EXPECT_NE(errors, "");
    }
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(recorded(conn, c.column), (Recorded{places.opt(c.after.path), c.after.ext}));
    for (std::string_view present : c.present) {
      // Splits "path=made at" before any placeholder is filled, so an '=' in a temporary folder's
      // name can't matter. Without '=' the position is npos and substr gives the whole text.
      auto eq = present.find('=');
      std::string path = places(std::string(present.substr(0, eq)));
      // symlink_status looks at the link itself, so a link counts as present whatever it points
      // to. A missing file ends the test before the read below.
      ASSERT_TRUE(fs::exists(fs::symlink_status(path))) << path;
      if (eq != std::string_view::npos) {
        // The expected content stays unfilled, because that is the text the file was written with.
        EXPECT_EQ(read_file(path), present.substr(eq + 1)) << path;
      }
    }
    for (const char* absent : c.absent)
      EXPECT_FALSE(fs::exists(fs::symlink_status(places(absent)))) << absent;
  }
}

TEST_F(SettleFilesTest, SettlingFilesOfAnInterruptedRunAreDeleted) {
  fs::path root = paths_.root;
  // The first four lie directly in the four folders and must go. The others must stay: 7.mp4 and
  // 5.settling.mp4 end in .mp4, the name .settling is by std::filesystem's rule a stem without an
  // extension, and work/sub is one folder too deep.
  for (const char* file :
       {"media/5.settling", "media/received/6.settling", "work/5.s3.settling", "clips/7.settling",
        "clips/7.mp4", "media/5.settling.mp4", "media/.settling", "work/sub/8.settling"})
    write_file(root / file, "x");
  fs::create_directories(root / "media/x.settling");
  // The target is a regular file, so a check that follows links would take this for a file to
  // delete.
  fs::create_symlink(root / "clips/7.mp4", root / "clips/y.settling");
  delete_settling_files(root);
  for (const char* gone :
       {"media/5.settling", "media/received/6.settling", "work/5.s3.settling", "clips/7.settling"})
    EXPECT_FALSE(fs::exists(root / gone)) << gone;
  for (const char* kept : {"clips/7.mp4", "media/5.settling.mp4", "media/.settling", "work/sub/8.settling",
                           "media/x.settling", "clips/y.settling"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(root / kept))) << kept;
}

// A library with one file of every kind to move, each holding its own name.
struct Library {
  Places places;
  // Which file each row must end up pointing at, by the content it holds.
  std::vector<std::pair<std::string, std::string>> rows;  // (SQL reading the path, content)

  // None of the six files lies at its place, so settling has work to do for every row. VOD 1 has
  // the video and audio, VOD 2 the received file and the stretch's audio.
  static void fill(sql::Connection& conn, const Places& places) {
    for (const char* file : {"{root}/media/First.MP4", "{root}/work/First.m4a", "{root}/media/received/x.mkv",
                             "{root}/work/2-old.wav", "{videos}/Clip.mp4", "{root}/clips/old8.mov"})
      write_file(places(file), file);
    add_vod(conn, 1);
    add_vod(conn, 2);
    auto done = conn.run("UPDATE vods SET media_path = ?1, audio_path = ?2 WHERE id = 1",
                         places("{root}/media/First.MP4"), places("{root}/work/First.m4a"));
    if (done)
      done = conn.run("UPDATE vods SET source_path = ?1, received_ext = 'mkv' WHERE id = 2",
                      places("{root}/media/received/x.mkv"));
    ASSERT_TRUE(done) << done.error().text();
    add_stretch(conn, 4, 2, places("{root}/work/2-old.wav"), std::nullopt);
    // The one file outside the root: it is to be hard-linked to clips/7-2.mp4, with the 2 coming
    // from make, while the original stays in the videos folder.
    add_render(conn, 7, 2, places("{videos}/Clip.mp4"), "mp4");
    add_render(conn, 8, std::nullopt, places("{root}/clips/old8.mov"), "mov");
  }

  // Every row points at a file that holds what it held before.
  static void expect_rows_reach_their_files(sql::Connection& conn) {
    // The contents must match the paths fill writes. The rows' paths may change, the contents may
    // not, so this check holds before, during and after settling.
    const std::pair<const char*, const char*> rows[] = {
        {"SELECT media_path FROM vods WHERE id = 1", "{root}/media/First.MP4"},
        {"SELECT audio_path FROM vods WHERE id = 1", "{root}/work/First.m4a"},
        {"SELECT source_path FROM vods WHERE id = 2", "{root}/media/received/x.mkv"},
        {"SELECT audio FROM stretches WHERE id = 4", "{root}/work/2-old.wav"},
        {"SELECT file_path FROM renders WHERE clip_id = 7", "{videos}/Clip.mp4"},
        {"SELECT file_path FROM renders WHERE clip_id = 8", "{root}/clips/old8.mov"},
    };
    for (auto [sql, content] : rows) {
      auto path = conn.query_text(sql);
      // Both parts matter: the query has to work and the path has to be non-null, so a row that
      // was cleared by mistake fails here.
      ASSERT_TRUE(path && *path) << sql;
      EXPECT_EQ(read_file(**path), content) << sql << " gives " << **path;
    }
  }
};

TEST_F(SettleFilesTest, AFailedRenameIsReportedAndTheRestStillSettles) {
  LibraryDb db = open_test_library(dir_.path(), places_);
  sql::Connection& conn = db.conn;
  Library::fill(conn, places_);
  FailingFileOps ops;
  // The hard link fails too, as between two file systems: silently kept.
  ops.fail_when([](const FileOpCall& call) {
    // The first test hits the rename of VOD 1's kept video by its file name, the second the link
    // for clip 7.
    return call.first.filename() == "First.MP4" || call.op == FileOp::hard_link;
  });
  ::testing::internal::CaptureStderr();
  auto result = settle_library_files(conn, paths_, ops);
  // An exact match, so it also shows that the failed link for clip 7 wrote no line; likewise the
  // count below is 1 and not 2.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VOD 1's kept video: not moved to where it goes now: " +
                                                          std::string(FailingFileOps::kInjected) + "\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "1 not moved, left for the next start");
  EXPECT_EQ(conn.query_text("SELECT media_path FROM vods WHERE id = 1").value(),
            places_("{root}/media/First.MP4"));
  // Settled although the video of the same VOD failed: one column's failure doesn't hold up the
  // others.
  EXPECT_EQ(conn.query_text("SELECT audio_path FROM vods WHERE id = 1").value(),
            places_("{root}/work/1.m4a"));
  EXPECT_EQ(conn.query_text("SELECT file_path FROM renders WHERE clip_id = 7").value(),
            places_("{videos}/Clip.mp4"));
  // fill stored "mp4"; the null shows the row doesn't point at its place, and the next start tries
  // the link again.
  EXPECT_EQ(conn.query_text("SELECT file_ext FROM renders WHERE clip_id = 7").value(), std::nullopt);
  EXPECT_EQ(conn.query_text("SELECT file_path FROM renders WHERE clip_id = 8").value(),
            places_("{root}/clips/8.mov"));
  Library::expect_rows_reach_their_files(conn);

  // The next start moves and links them; the one after finds nothing to do.
  ASSERT_TRUE(settle_library_files(conn, paths_));
  // Was null until now; it is recorded together with the move, in lower case although the file was
  // named First.MP4.
  EXPECT_EQ(conn.query_text("SELECT video_ext FROM vods WHERE id = 1").value(), "mp4");
  EXPECT_EQ(conn.query_text("SELECT file_path FROM renders WHERE clip_id = 7").value(),
            places_("{root}/clips/7-2.mp4"));
  FailingFileOps counting;
  ASSERT_TRUE(settle_library_files(conn, paths_, counting));
  // Rows already in place are recognised without a single call through FileOps, so a normal start
  // changes nothing on disk.
  EXPECT_EQ(counting.call_count(), 0u);
  Library::expect_rows_reach_their_files(conn);
}

// Fails each file operation of a clean run in turn, once alone and once as a
// crash (nothing after it reaches the disk); every row still reaches its
// file, the next start settles everything, and no file is lost on the way.
TEST_F(SettleFilesTest, FailingAnyStepLosesNoFile) {
  std::size_t steps = 0;
  {
    // Counts the operations in a library of its own, because settling changes the files and the
    // runs below need them as first laid out.
    TempDir probe;
    Places places{probe / "root", probe / "videos", probe / "out"};
    LibraryDb db = open_test_library(probe.path(), places);
    sql::Connection& conn = db.conn;
    Library::fill(conn, places);
    FailingFileOps counting;
    ASSERT_TRUE(settle_library_files(conn, {probe / "config", places.root, places.videos}, counting));
    steps = counting.call_count();
  }
  // Six recorded files need at least one operation each. Without this check a count of zero would
  // let the loops below pass without testing anything.
  ASSERT_GE(steps, 6u);
  // Both loops together settle twice as many libraries as there are steps: with 6 steps, 12 runs.
  for (bool crash : {false, true})
    for (std::size_t step = 0; step < steps; ++step) {
      SCOPED_TRACE((crash ? "crash at step " : "failure at step ") + std::to_string(step));
      TempDir run;
      Places places{run / "root", run / "videos", run / "out"};
      LibraryPaths paths{run / "config", places.root, places.videos};
      LibraryDb db = open_test_library(run.path(), places);
      sql::Connection& conn = db.conn;
      Library::fill(conn, places);
      FailingFileOps crashing;
      // Only file operations fail; the database connection keeps working. A row updated although
      // its file never moved would therefore show in the check that follows.
      crash ? crashing.fail_from(step) : crashing.fail_call(step);
      ::testing::internal::CaptureStderr();
      (void)settle_library_files(conn, paths, crashing);
      (void)::testing::internal::GetCapturedStderr();
      // Checked before the next start, since rows must lead to their files in the interrupted
      // state too and not just after it is put right.
      Library::expect_rows_reach_their_files(conn);
      auto next_start = settle_library_files(conn, paths);
      EXPECT_TRUE(next_start) << next_start.error().text();
      Library::expect_rows_reach_their_files(conn);
      // The rows alone wouldn't show this loss, because clip 7's row now points at the link in the
      // clips folder.
      EXPECT_TRUE(fs::exists(places("{videos}/Clip.mp4")));
      // Clip 7's unfinished link under its temporary name, which a failure can leave behind; the
      // next start has to delete it.
      EXPECT_FALSE(fs::exists(places("{root}/clips/7-2.settling")));
    }
}

}  // namespace
}  // namespace wq
