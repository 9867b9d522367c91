/*
 * Runs the opening, upgrading and backing up of the library against real SQLite files in a
 * temporary folder. Most upgrade tests build a library at an old format, write rows through a
 * plain connection that migrates nothing, close it, and then let open_library bring the file up to
 * date. Results are read back with SQL as strings, one per row, and compared with hand-worked
 * values. The remaining tests damage files, age backups or swap a script, and check both the error
 * sentence and what is left on disk. The fixture redirects HOME for the whole process while a test
 * runs.
 */
#include "core/store/library_db.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/store/migrations.h"
#include "core/store/testing/chat_time_blocks_check.h"
#include "core/store/testing/segment_edges_check.h"
#include "core/store/testing/temp_library.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Each row becomes one string with its columns joined by '|', as in "4|Old stream|1|1", so that a
// whole result can be compared with a list literal. A text column holding "NULL" looks the same as
// a real null.
Strings rows_of(sql::Connection& conn, const std::string& query) {
  Strings out;
  auto stmt = conn.prepare(query);
  // GoogleTest evaluates the streamed message only when the check fails, so error() is not called
  // on a good statement. The early return then gives the caller an empty list to compare.
  EXPECT_TRUE(stmt) << query << ": " << stmt.error().text();
  if (!stmt) return out;
  // An error while stepping ends the loop just as the last row does, so a query that fails midway
  // shows up as missing rows in the caller's comparison.
  while (stmt->step().value_or(false)) {
    std::string row;
    for (int i = 0; i < stmt->column_count(); ++i) {
      if (i) row += '|';
      row += stmt->column_is_null(i) ? "NULL" : stmt->column_text(i);
    }
    out.push_back(row);
  }
  return out;
}

// Every schema object as stored; the same for a new and an upgraded library
// because both ran the same scripts.
Strings schema_of(sql::Connection& conn) {
  return rows_of(conn, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
}

// Reads the format without going through open_library, which would upgrade the very file being
// checked. Read-only also means a missing file is not created by the check.
std::int64_t user_version_of(const fs::path& path) {
  auto conn = sql::Connection::open(path, sql::OpenMode::read_only);
  EXPECT_TRUE(conn) << conn.error().text();
  return conn->query_int64("PRAGMA user_version").value().value_or(-1);
}

// Leaves the file at the format it has, so a test can write rows as an older build would have.
// SQLite keeps the foreign key setting per connection and not in the file, so it is turned on here
// again.
sql::Connection raw_connection(const fs::path& path) {
  auto conn = sql::Connection::open(path, sql::OpenMode::read_write_create);
  EXPECT_TRUE(conn);
  EXPECT_TRUE(conn->execute("PRAGMA foreign_keys = ON"));
  return std::move(*conn);
}

// Adds a VOD of each id, the same stream each time, through a connection of
// an older format's library.
void add_vods(sql::Connection& conn, std::initializer_list<int> ids) {
  // ?1 is used twice, so the id also serves as the platform_id and the rows differ in both.
  for (int id : ids)
    EXPECT_TRUE(
        conn.run("INSERT INTO vods (id, platform, platform_id, url, title, status, added_at) VALUES "
                 "(?1, 'twitch', ?1, 'https://twitch.test/v', 'a stream', 'done', 100)",
                 id));
}

// A negative age puts the write time in the future, which the pruning test uses.
void set_age(const fs::path& path, std::chrono::hours age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// Read in binary so that the comparison is byte for byte. A file that can't be opened gives an
// empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points HOME at the test's folder so messages show "~".
class LibraryDbTest : public ::testing::Test {
 protected:
  // HOME must be set before a library is opened, because the expected error sentences contain "~"
  // in place of this folder.
  void SetUp() override {
    // Stays empty when HOME was not set at all, which TearDown tells apart from a HOME set to an
    // empty string.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", dir_.path().c_str(), 1);
    paths_ = testing::temp_library_paths(dir_.path());
    db_path_ = library_db_path(paths_.app_data_dir);
  }
  // The environment outlives the test, so the old HOME is put back, or removed again if there was
  // none, before the next test in the process runs.
  void TearDown() override {
    if (saved_home_)
      ::setenv("HOME", saved_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  // The name is spelled out here and not taken from library_backup_path, so a change to the naming
  // makes these tests fail.
  fs::path backup(int version) const {
    return paths_.app_data_dir / ("library-v" + std::to_string(version) + ".sqlite");
  }
  // How error sentences show db_path_ once HOME points at dir_. Warnings on stderr print the full
  // path instead.
  const std::string shown_db = "~/config/app.wrenquill/library.sqlite";

  testing::TempFolder dir_;
  std::optional<std::string> saved_home_;
  LibraryPaths paths_;
  fs::path db_path_;
};

// A new file has format 0, and a backup is made only for a format above 0, so the folder must hold
// nothing but the database and its two WAL companions.
TEST_F(LibraryDbTest, MissingFileIsCreatedAtTheCurrentFormatWithoutBackup) {
  auto db = open_library(paths_);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(db->paths.app_data_dir, paths_.app_data_dir);
  EXPECT_EQ(db->conn.query_int64("PRAGMA user_version").value(), SCHEMA_VERSION);
  Strings entries;
  // The listing is taken while db is still open. Closing the last connection would normally remove
  // the -wal and -shm files and change the expected list.
  for (const auto& entry : fs::directory_iterator(paths_.app_data_dir))
    entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (Strings{"library.sqlite", "library.sqlite-shm", "library.sqlite-wal"}));

  // Opening again changes nothing; a reader sees the same library and cannot write.
  Strings schema = schema_of(db->conn);
  // The stored format now equals the target, so this opening runs no script and only looks for
  // listed segment edges.
  auto again = open_library(paths_);
  ASSERT_TRUE(again);
  EXPECT_EQ(schema_of(again->conn), schema);
  auto reader = open_library_reader(paths_);
  ASSERT_TRUE(reader) << reader.error().text();
  // An empty library hands out VOD id 1 first. The value also shows that the reader sees what the
  // read-write connection created.
  EXPECT_EQ(reader->conn.query_int64("SELECT next FROM vod_ids").value(), 1);
  auto write = reader->conn.run("UPDATE vod_ids SET next = 5");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text(), "attempt to write a readonly database");
}

// The exit's hold on the library: no connection writes once it is taken,
// and readers still read.
TEST_F(LibraryDbTest, StoppedWritesStayStoppedForEveryConnection) {
  // Both libraries are opened before the lock is taken, since opening one may itself need to
  // write.
  auto db = open_library(paths_);
  ASSERT_TRUE(db) << db.error().text();
  auto other = open_library(paths_);
  ASSERT_TRUE(other) << other.error().text();
  // Without this the blocked write would wait out the five seconds set at opening before it fails.
  ASSERT_TRUE(other->conn.set_busy_timeout(std::chrono::milliseconds(0)));
  ASSERT_TRUE(stop_library_writes(*db));
  auto write = other->conn.run("UPDATE vod_ids SET next = 5");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text(), "database is locked");
  // In WAL mode a held write lock does not block readers. The value is still 1 and not 5, so the
  // refused update left nothing behind.
  EXPECT_EQ(other->conn.query_int64("SELECT next FROM vod_ids").value(), 1);
}

// Opening read-only does not create a missing database, and the last check makes sure that the
// failed attempt left no empty file.
TEST_F(LibraryDbTest, ReaderNeedsAnExistingLibrary) {
  auto reader = open_library_reader(paths_);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().text(),
            "open the library at " + shown_db + " for reading: unable to open database file");
  EXPECT_FALSE(fs::exists(db_path_));
}

// Builds a library at an older format with a VOD, transcript lines and chat as
// that format stores them, upgrades it, and checks data and search survive.
TEST_F(LibraryDbTest, UpgradesKeepDataAndSearchAndLeaveABackup) {
  // Taken from a library created at the current format, in a scope of its own so that it is closed
  // before the upgrades start.
  Strings fresh_schema;
  {
    testing::TempLibrary fresh;
    fresh_schema = schema_of(fresh.db.conn);
  }
  // All of these are below 50, so every pass fills the time blocks and the segment edges in code.
  // The four below 22 also go through the conversion of struck ranges.
  for (int format : {1, 9, 13, 21, 27, 36, 42, 47, 48}) {
    SCOPED_TRACE("format " + std::to_string(format));
    // Each format starts from an empty folder, otherwise the library and the backup of the
    // previous pass would still be there.
    fs::remove_all(paths_.app_data_dir);
    fs::create_directories(paths_.app_data_dir);
    testing::build_library_at_format(db_path_, format);
    {
      sql::Connection conn = raw_connection(db_path_);
      // These columns exist in every format tested, so one insert serves all passes.
      std::string vod_columns = "platform, platform_id, url, title, status, added_at";
      ASSERT_TRUE(
          conn.run("INSERT INTO vods (id, " + vod_columns +
                   ") VALUES (4, 'twitch', '123', 'https://twitch.test/v/123', 'Old stream', 'done', 100)"));
      ASSERT_TRUE(
          conn.run("INSERT INTO segments (vod_id, start, end, text, words) VALUES (4, 1.0, 2.5, 'hello "
                   "wonderful world', '[]')"));
      // Chat rows are written from format 9 on; the checks on chat further down have the same
      // condition.
      if (format >= 9) {
        ASSERT_TRUE(
            conn.run("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (4, 3.0, 'ann', 'Kappa "
                     "wonderful', '[]')"));
        // An emote, and parts that name one but don't read as parts.
        ASSERT_TRUE(conn.run(
            "INSERT INTO chat (vod_id, time, author, text, parts) VALUES (4, -0.5, 'bo', 'an emote', "
            "'[{\"type\":\"emote\",\"name\":\"Kap\",\"url\":\"https://e/k\"}]'), (4, 7.25, 'bo', 'odd', "
            "'\"emote\" odd')"));
      }
      // Since format 22 a listed VOD has its whole clip, since 27 its stretches.
      if (format >= 22) {
        // Clip id 4 is also what an upgrade from before format 22 gives this library: the highest
        // old clip id, 0, plus the VOD id, 4. The next clip id is therefore 5 in every pass.
        ASSERT_TRUE(conn.execute(
            "INSERT INTO clips (id, title, created_at, position, whole_of) VALUES (4, 'Old stream', 100, 0, "
            "4);"
            "INSERT INTO items (clip_id, position, kind, vod_id, start) VALUES (4, 0, 'piece', 4, 0);"));
      }
      if (format >= 23) {
        ASSERT_TRUE(conn.run("INSERT INTO renders (clip_id) VALUES (4)"));
      }
      if (format >= 27) {
        ASSERT_TRUE(
            conn.run("INSERT INTO stretches (vod_id, start, status, progress) VALUES (4, 0, 'done', 1)"));
      }
    }
    auto db = open_library(paths_);
    ASSERT_TRUE(db) << db.error().text();
    sql::Connection& conn = db->conn;
    EXPECT_EQ(conn.query_int64("PRAGMA user_version").value(), SCHEMA_VERSION);
    // Compares the stored SQL text as well as the names, so an upgraded library may not differ
    // from a new one even in how an object is written.
    EXPECT_EQ(schema_of(conn), fresh_schema);
    EXPECT_EQ(rows_of(conn, "SELECT id, title, pieces, has_segments FROM vods"), Strings{"4|Old stream|1|1"});
    EXPECT_EQ(rows_of(conn, "SELECT whole_of, position FROM clips"), Strings{"4|0"});
    EXPECT_EQ(rows_of(conn, "SELECT status, start, end, progress FROM stretches"),
              Strings{"done|0.0|NULL|1.0"});
    EXPECT_EQ(rows_of(conn, "SELECT next FROM vod_ids UNION ALL SELECT next FROM clip_ids"),
              (Strings{"5", "5"}));
    EXPECT_EQ(rows_of(conn, "SELECT rowid FROM segments_fts WHERE segments_fts MATCH 'wonderful'"),
              Strings{"1"});
    EXPECT_EQ(rows_of(conn, "SELECT doc FROM segments_vocab WHERE term = 'world'"), Strings{"1"});
    // The message times 3.0, -0.5 and 7.25 are expected in seconds 3, 0 and 7, so a message from
    // before the start counts in second 0.
    if (format >= 9) {
      EXPECT_EQ(rows_of(conn, "SELECT rowid FROM chat_fts WHERE chat_fts MATCH 'kappa'"), Strings{"1"});
      // The counts the chat views read are made from the stored chat.
      EXPECT_EQ(rows_of(conn, "SELECT * FROM chat_seconds"), (Strings{"4|0|1", "4|3|1", "4|7|1"}));
      // Only the message whose parts read as a JSON array of parts is counted by name and address.
      EXPECT_EQ(rows_of(conn, "SELECT * FROM chat_emotes"), Strings{"4|Kap|https://e/k|1"});
      // The parts '"emote" odd' mention an emote but are not valid JSON, so the message is counted
      // for its VOD as unread and not dropped silently.
      EXPECT_EQ(rows_of(conn, "SELECT * FROM chat_unread_emotes"), Strings{"4|1"});
    }
    // New rows are indexed too.
    ASSERT_TRUE(conn.run(
        "INSERT INTO segments (vod_id, start, end, text, words) VALUES (4, 3, 4, 'later line', '[]')"));
    // The new line has id 2, and finding it shows that the index is still being updated after the
    // upgrade and was not just filled once.
    EXPECT_EQ(rows_of(conn, "SELECT rowid FROM segments_fts WHERE segments_fts MATCH 'later'"), Strings{"2"});

    ASSERT_TRUE(fs::exists(backup(format)));
    // The copy must carry the old format number, or opening it later would skip the migrations it
    // still needs.
    EXPECT_EQ(user_version_of(backup(format)), format);
  }
}

// An upgraded library marks which VODs have transcript lines, as the lines
// stand; from then on the library keeps the marks itself.
TEST_F(LibraryDbTest, UpgradeMarksTheVodsThatHaveLines) {
  // VOD 4 has two lines, VOD 5 none and VOD 6 one, which covers the mark for several, no and
  // single lines.
  testing::build_library_at_format(db_path_, 48);
  {
    sql::Connection conn = raw_connection(db_path_);
    add_vods(conn, {4, 5, 6});
    ASSERT_TRUE(
        conn.execute("INSERT INTO segments (vod_id, start, end, text, words) VALUES (4, 0, 1, 'one', '[]'), "
                     "(4, 1, 2, 'two', '[]'), (6, 0, 1, 'three', '[]')"));
  }
  auto db = open_library(paths_);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(rows_of(db->conn, "SELECT id, has_segments FROM vods ORDER BY id"),
            (Strings{"4|1", "5|0", "6|1"}));
  // Removes the only line of VOD 6, and the insert after it gives VOD 5 its first. Both marks must
  // flip, while VOD 4 keeps its own.
  ASSERT_TRUE(db->conn.run("DELETE FROM segments WHERE vod_id = 6"));
  ASSERT_TRUE(
      db->conn.run("INSERT INTO segments (vod_id, start, end, text, words) VALUES (5, 0, 1, 'x', '[]')"));
  EXPECT_EQ(rows_of(db->conn, "SELECT id, has_segments FROM vods ORDER BY id"),
            (Strings{"4|1", "5|1", "6|0"}));
}

// An upgraded library holds each VOD's message times in blocks, as the
// messages stand (two VODs sharing a block, ids far apart, a message with no
// neighbour in its block); from then on the library's triggers empty a block
// that a write changes.
TEST_F(LibraryDbTest, UpgradeStoresTheMessagesTimesInBlocks) {
  // 49 is the last format before the time blocks, so the upgrade has to fill them from the
  // messages already stored.
  testing::build_library_at_format(db_path_, 49);
  {
    sql::Connection conn = raw_connection(db_path_);
    add_vods(conn, {4, 5});
    // A block covers 1024 ids: 1023 falls in block 0, 1024 in block 1, 5000 in block 4 and 1 << 30
    // in block 1048576. The times include a negative one and 1e300, which must come back
    // unchanged.
    for (const auto& [id, vod, time] : std::vector<std::tuple<std::int64_t, int, double>>{
             {1, 4, 3.25}, {2, 5, 1.5}, {1023, 4, 0.1}, {1024, 4, 9}, {5000, 5, -2}, {1 << 30, 4, 1e300}})
      ASSERT_TRUE(
          conn.run("INSERT INTO chat (id, vod_id, time, author, text, parts) VALUES (?1, ?2, ?3, 'a', "
                   "'hi', '[]')",
                   id, vod, time));
  }
  auto db = open_library(paths_);
  ASSERT_TRUE(db) << db.error().text();
  // Each string reads VOD, block, message id, time. Comparing stored with messages checks the
  // blocks against the chat table itself and not just against the literals.
  const testing::ChatTimeBlocksState state = testing::chat_time_blocks_state(db->conn);
  EXPECT_EQ(state.stored, (Strings{"4 0 1 3.25", "4 0 1023 0.1", "4 1 1024 9", "4 1048576 1073741824 1e+300",
                                   "5 0 2 1.5", "5 4 5000 -2"}));
  EXPECT_EQ(state.stored, state.messages);
  EXPECT_TRUE(state.emptied.empty());
  EXPECT_TRUE(state.unstored.empty());

  // With no id given, SQLite takes the highest id plus one, 1073741825, which lies in block
  // 1048576. VOD 5 had no message there before, yet that block must now be marked as emptied.
  ASSERT_TRUE(
      db->conn.run("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (5, 1, 'a', 'x', '[]')"));
  // Message 2 belongs to VOD 5 and block 0. Blocks of VOD 4 with the same numbers must stay
  // filled.
  ASSERT_TRUE(db->conn.run("DELETE FROM chat WHERE id = 2"));
  EXPECT_EQ(testing::chat_time_blocks_state(db->conn).emptied, (Strings{"5 0", "5 1048576"}));
}

// An upgraded library holds the edges of each line as the lines stand (lines
// out of id order, two at one start, a VOD of one line); lines that a build
// not making them wrote (listed by the triggers alone) are made at the next
// opening.
TEST_F(LibraryDbTest, UpgradeMakesTheLinesEdgesAndTheOpenerMakesThoseLeftListed) {
  // 51 is the last format before the edges, so opening it runs the script that lists every line
  // and then the code that makes them.
  testing::build_library_at_format(db_path_, 51);
  {
    sql::Connection conn = raw_connection(db_path_);
    add_vods(conn, {4, 5});
    ASSERT_TRUE(conn.execute(
        R"(INSERT INTO segments (id, vod_id, start, end, text, words) VALUES
        (1, 4, 5, 6, 'Ça va', '[{"text":"Ça","start":5,"end":5.5},{"text":" va","start":5.5,"end":6}]'),
        (2, 4, 0, 2, 'Hello, World!', '[{"text":"Hello,","start":0,"end":1},{"text":" World!","start":1,"end":2}]'),
        (3, 4, 5, 7, '...', '[{"text":"...","start":5,"end":7}]'),
        (7, 5, 1, 2, 'alone', '[]'))"));
  }
  {
    auto db = open_library(paths_);
    ASSERT_TRUE(db) << db.error().text();
    const testing::SegmentEdgesState state = testing::segment_edges_state(db->conn);
    EXPECT_EQ(state.stored,
              (Strings{"1 4 5 6 1 2 world", "2 4 0 2 0 - -", "3 4 5 7 1 6 va", "7 5 1 2 0 - -"}));
    EXPECT_EQ(state.stored, state.from_lines);
    EXPECT_TRUE(state.unstored.empty());
    EXPECT_TRUE(state.unmade.empty());
  }
  {
    // A plain connection stands in for the older build: the triggers in the file fire, but nothing
    // makes the edges.
    sql::Connection conn = raw_connection(db_path_);
    ASSERT_TRUE(conn.execute(
        R"(INSERT INTO segments (id, vod_id, start, end, text, words) VALUES
        (8, 4, 1, 3, 'then', '[{"text":"then","start":1,"end":3}]'))"));
    EXPECT_EQ(testing::segment_edges_state(conn).unmade, (Strings{"1", "8"}));
  }
  // The file is already at the current format, so this opening reaches make_listed_segment_edges
  // and no migration.
  auto db = open_library(paths_);
  ASSERT_TRUE(db) << db.error().text();
  const testing::SegmentEdgesState state = testing::segment_edges_state(db->conn);
  EXPECT_EQ(state.stored, (Strings{"1 4 5 6 1 3 then", "2 4 0 2 0 - -", "3 4 5 7 1 6 va", "7 5 1 2 0 - -",
                                   "8 4 1 3 1 2 world"}));
  EXPECT_EQ(state.stored, state.from_lines);
  EXPECT_TRUE(state.unmade.empty());
}

// The worked case of a library from before clips, marks and edits were one
// model: ids, positions in flicks, struck ranges and counts after the upgrade.
TEST_F(LibraryDbTest, UpgradeFromFormat19MergesClipsEditsAndMarks) {
  // The rows are chosen so that old clip, edit and VOD ids would clash in one table, which forces
  // the upgrade to renumber.
  testing::build_library_at_format(db_path_, 19);
  {
    sql::Connection conn = raw_connection(db_path_);
    ASSERT_TRUE(conn.execute(
        "INSERT INTO vods (id, platform, platform_id, url, title, status, added_at, position) "
        "  VALUES (5, 'twitch', '1', 'u', 'Stream', 'done', 100, 0);"
        "INSERT INTO clips (id, vod_id, start, end, title, position, created_at, status, file_path) "
        "  VALUES (3, 5, 1.0, 2.5, 'Clip', 0, 200, 'ready', '/clips/3.mp4');"
        "INSERT INTO edits (id, title, position, created_at, version, rendered_version) "
        "  VALUES (2, 'Edit', 0, 300, 7, 6);"
        "INSERT INTO edit_pieces (id, edit_id, clip_id, position, start, end, struck) "
        "  VALUES (4, 2, 3, 0, 0.5, 2.0, '[[1.5,2],[0.25,0.5]]');"
        "INSERT INTO clips (id, vod_id, start, end, title, position, created_at) "
        "  VALUES (1, 5, 0, 1, 'Other', 1, 210);"
        "INSERT INTO edit_pieces (id, edit_id, clip_id, position, start, end, struck) "
        "  VALUES (6, 2, 1, 1, 0, 1, '[[1,2]] trailing');"
        "INSERT INTO marks (id, vod_id, kind, start, end, text, created_at) "
        "  VALUES (1, 5, 'chapter', 1.25, 2.0, 'Intro', 400);"));
  }
  auto db = open_library(paths_);
  ASSERT_TRUE(db) << db.error().text();
  sql::Connection& conn = db->conn;
  // A = 3 (highest old clip id), B = 5 (highest VOD id): whole clip 8, edit clip 10.
  EXPECT_EQ(
      rows_of(conn,
              "SELECT id, title, position, bar_of, bar_position, whole_of, revision FROM clips ORDER BY id"),
      (Strings{"1|Other|NULL|8|1|NULL|0", "3|Clip|NULL|8|0|NULL|0", "8|Stream|0|NULL|NULL|5|0",
               "10|Edit|0|NULL|NULL|NULL|7"}));
  // One second is 705600000 flicks. New items are numbered from 7, after the highest edit piece
  // id, 6. Piece 4 began at 0.5, before its clip's start at 1.0, and is cut to 1.0. Its struck
  // ranges keep their order and are not cut. The struck text with something trailing is not valid
  // JSON and becomes "[]".
  EXPECT_EQ(
      rows_of(
          conn,
          "SELECT id, clip_id, position, kind, vod_id, start, end, struck FROM items ORDER BY clip_id, id"),
      (Strings{"7|1|0|piece|5|0|705600000|[]", "8|3|0|piece|5|705600000|1764000000|[]",
               "9|8|0|piece|5|0|NULL|[]",
               "4|10|0|piece|5|705600000|1411200000|[[1058400000,1411200000],[176400000,352800000]]",
               "6|10|1|piece|5|0|705600000|[]"}));
  // The mark moves to the whole clip of its VOD, and 1.25 seconds become 882000000 flicks. A
  // chapter keeps no end, so the old 2.0 is not carried over.
  EXPECT_EQ(rows_of(conn, "SELECT id, clip_id, vod_id, kind, at, text, end_at FROM marks"),
            Strings{"1|8|5|chapter|882000000|Intro|NULL"});
  // The edit was at version 7 but last rendered at 6. Its clip keeps revision 7 and its render 6,
  // so the render still shows as out of date.
  EXPECT_EQ(rows_of(conn, "SELECT clip_id, status, file_path, revision FROM renders ORDER BY clip_id"),
            (Strings{"1|waiting|NULL|NULL", "3|ready|/clips/3.mp4|NULL", "8|waiting|NULL|NULL",
                     "10|waiting|NULL|6"}));
  // All five items show VOD 5: one for each of the two clips, the whole clip's and the edit's two.
  EXPECT_EQ(rows_of(conn, "SELECT pieces FROM vods"), Strings{"5"});
  EXPECT_EQ(rows_of(conn, "SELECT next FROM clip_ids"), Strings{"11"});
  EXPECT_EQ(user_version_of(backup(19)), 19);
}

// The rows cover each way a transcription could have ended, including a stop before any line was
// written and a status that stands for no work at all.
TEST_F(LibraryDbTest, OldTranscriptionStatesBecomeStretches) {
  testing::build_library_at_format(db_path_, 4);
  {
    sql::Connection conn = raw_connection(db_path_);
    ASSERT_TRUE(
        conn.execute("INSERT INTO vods (id, platform, platform_id, url, title, status, progress, error, "
                     "added_at, model) VALUES"
                     " (1, 'p', '1', 'u', 'canceled', 'error', 0.4, 'Canceled', 10, 'm'),"
                     " (2, 'p', '2', 'u', 'failed', 'error', 0.2, 'Network down', 20, 'm'),"
                     " (3, 'p', '3', 'u', 'busy', 'transcribing', 0.5, NULL, 20, 'm'),"
                     " (4, 'p', '4', 'u', 'done', 'done', 1, NULL, 30, 'big'),"
                     " (5, 'p', '5', 'u', 'canceled early', 'error', 0, 'Canceled', 40, NULL),"
                     " (6, 'p', '6', 'u', 'odd', 'none', 0, NULL, 50, NULL);"
                     "INSERT INTO segments (vod_id, start, end, text, words) VALUES"
                     " (1, 0, 4.0, 'a', '[]'), (1, 4.0, 10.5, 'b', '[]'), (3, 0, 7.25, 'c', '[]');"));
  }
  auto db = open_library(paths_);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(rows_of(db->conn, "SELECT id, error FROM vods WHERE status = 'error' ORDER BY id"),
            (Strings{"1|Stopped", "2|Network down", "5|Stopped"}));
  // VOD 1 was stopped but has lines up to 10.5, so that part counts as a finished stretch. VOD 3
  // is still busy and has reached the end of its last line, 7.25. VODs 5 and 6 have no lines and
  // no run to keep, so they get no stretch.
  EXPECT_EQ(
      rows_of(
          db->conn,
          "SELECT vod_id, start, end, status, progress, reached, error, model FROM stretches ORDER BY id"),
      (Strings{"4|0.0|NULL|done|1.0|NULL|NULL|big", "2|0.0|NULL|error|0.2|NULL|Network down|m",
               "3|0.0|NULL|transcribing|0.5|7.25|NULL|m", "1|0.0|10.5|done|1.0|NULL|NULL|m"}));
  // Library order from the old added times: the newest first, ties by the higher id.
  EXPECT_EQ(rows_of(db->conn, "SELECT vod_id FROM vod_order ORDER BY position"),
            (Strings{"6", "5", "4", "3", "2", "1"}));
}

// The platform_id of VOD 2 names VOD 1 as the source and seconds 10 to 20 as the part taken, so a
// source time minus 10 gives the time in the piece. VOD 3 has a platform_id that can't be read
// that way and must stay as it is.
TEST_F(LibraryDbTest, RealizedVodsTakeSpeakersAndChatKindsOfTheirSource) {
  testing::build_library_at_format(db_path_, 35);
  {
    sql::Connection conn = raw_connection(db_path_);
    ASSERT_TRUE(conn.execute(
        "INSERT INTO vods (id, platform, platform_id, url, title, status, added_at) VALUES"
        " (1, 'twitch', 'src', 'u', 'source', 'done', 1),"
        " (2, 'realized', '1:10-20:1700000000', 'u', 'piece', 'done', 2),"
        " (3, 'realized', 'garbage', 'u', 'broken', 'done', 3);"
        "INSERT INTO segments (vod_id, start, end, text, words, speaker) VALUES"
        " (1, 8, 12, 'x', '[]', 'Ann'), (1, 12, 15, 'y', '[]', NULL), (1, 12, 15, 'y', '[]', 'Bob'),"
        " (1, 18, 25, 'z', '[]', 'Cy'),"
        " (2, 0, 2, 'x', '[]', NULL), (2, 2, 5, 'y', '[]', NULL), (2, 8, 10, 'z', '[]', NULL),"
        " (2, 5, 6, 'w', '[]', 'Kept'), (3, 0, 2, 'x', '[]', NULL);"
        "INSERT INTO chat (vod_id, time, author, text, parts, kind, amount, event_time) VALUES"
        " (1, 13, 'ann', 'thanks', '[]', 'sub', 5, 13.5),"
        " (1, 14, 'bob', 'hi', '[]', 'message', NULL, NULL),"
        " (2, 3, 'ann', 'thanks', '[]', 'message', NULL, NULL),"
        " (2, 4, 'bob', 'hi', '[]', 'message', NULL, NULL),"
        " (3, 3, 'ann', 'thanks', '[]', 'message', NULL, NULL);"));
  }
  auto db = open_library(paths_);
  ASSERT_TRUE(db) << db.error().text();
  // The source line from 8 to 12 is cut to 0 to 2 in the piece, and 18 to 25 to 8 to 10. Of the
  // two equal source lines at 12, the one with a speaker wins. A speaker already set is kept.
  EXPECT_EQ(rows_of(db->conn, "SELECT vod_id, start, speaker FROM segments WHERE vod_id > 1 ORDER BY id"),
            (Strings{"2|0.0|Ann", "2|2.0|Bob", "2|8.0|Cy", "2|5.0|Kept", "3|0.0|NULL"}));
  // Source time 13 matches piece time 3, and the event time 13.5 is shifted along with it to 3.5.
  // The same message in VOD 3 gains nothing, as its source is unknown.
  EXPECT_EQ(rows_of(db->conn,
                    "SELECT vod_id, author, kind, amount, event_time FROM chat WHERE vod_id > 1 ORDER BY id"),
            (Strings{"2|ann|sub|5.0|3.5", "2|bob|message|NULL|NULL", "3|ann|message|NULL|NULL"}));
  // Temporary objects belong to the connection and would stay visible for as long as the library
  // is open, so the migrations must leave none.
  EXPECT_EQ(rows_of(db->conn, "SELECT count(*) FROM sqlite_temp_master"), Strings{"0"});
}

TEST_F(LibraryDbTest, NewerFormatIsUsedUnchangedWithAWarning) {
  testing::build_library_at_format(db_path_, SCHEMA_VERSION);
  // One above the newest known format is enough to take the branch that warns and leaves the file
  // alone.
  const int newer = SCHEMA_VERSION + 1;
  { ASSERT_TRUE(raw_connection(db_path_).execute("PRAGMA user_version = " + std::to_string(newer))); }
  ::testing::internal::CaptureStderr();
  auto db = open_library(paths_);
  std::string warning = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(warning, db_path_.string() + ": library format " + std::to_string(newer) +
                         " is newer than this version knows\n");
  // Writing the lower number back would make a newer build run its migrations a second time on
  // this file.
  EXPECT_EQ(db->conn.query_int64("PRAGMA user_version").value(), newer);
  EXPECT_FALSE(fs::exists(backup(newer)));
  EXPECT_FALSE(fs::exists(backup(SCHEMA_VERSION)));
}

// Apart from the misnamed file, the ages are at most five days, so what disappears here goes
// because of the limit of two copies and not because of age.
TEST_F(LibraryDbTest, UpgradeKeepsTheTwoNewestBackups) {
  testing::build_library_at_format(db_path_, 22);
  for (int version : {20, 21, 7}) std::ofstream(backup(version)) << "old copy";
  fs::create_directory(backup(5));  // a folder with a backup name is never deleted
  std::ofstream(paths_.app_data_dir / "library-vx.sqlite") << "not a backup name";
  set_age(backup(20), std::chrono::hours(72));
  set_age(backup(21), std::chrono::hours(48));
  set_age(backup(7), std::chrono::hours(96));
  set_age(backup(5), std::chrono::hours(120));
  set_age(paths_.app_data_dir / "library-vx.sqlite", std::chrono::hours(2000));

  auto db = open_library(paths_);
  ASSERT_TRUE(db) << db.error().text();
  // The copy just made is the newest and the one aged 48 hours comes second; those aged 72 and 96
  // hours fall outside the two. The folder is also beyond the limit, but unlink fails on it and
  // the upgrade carries on.
  EXPECT_TRUE(fs::exists(backup(22)));
  EXPECT_TRUE(fs::exists(backup(21)));
  EXPECT_FALSE(fs::exists(backup(20)));
  EXPECT_FALSE(fs::exists(backup(7)));
  EXPECT_TRUE(fs::is_directory(backup(5)));
  EXPECT_TRUE(fs::exists(paths_.app_data_dir / "library-vx.sqlite"));
}

// The ages lie one hour on either side of thirty days, so a slip in the unit or in the direction
// of the comparison shows.
TEST_F(LibraryDbTest, EveryOpenPrunesBackupsOlderThanThirtyDays) {
  // Brings the file to the current format first. The second opening then makes no backup and does
  // not apply the limit of two, which leaves age as the only reason for a copy to go.
  ASSERT_TRUE(open_library(paths_));
  for (int version : {1, 2, 3, 4}) std::ofstream(backup(version)) << "copy";
  set_age(backup(1), std::chrono::hours(24 * 30 + 1));
  set_age(backup(2), std::chrono::hours(24 * 30 - 1));
  set_age(backup(3), -std::chrono::hours(24 * 400));  // a time in the future stays
  set_age(backup(4), std::chrono::hours(24 * 365));
  fs::create_directory(backup(9));
  set_age(backup(9), std::chrono::hours(24 * 365));

  ASSERT_TRUE(open_library(paths_));
  EXPECT_FALSE(fs::exists(backup(1)));
  EXPECT_TRUE(fs::exists(backup(2)));
  EXPECT_TRUE(fs::exists(backup(3)));
  EXPECT_FALSE(fs::exists(backup(4)));
  EXPECT_TRUE(fs::exists(backup(9)));
}

// Starts at format 25 so that several scripts succeed before the broken one, which shows that
// their work is undone too.
TEST_F(LibraryDbTest, AFailingMigrationLeavesTheOldFormatAndItsBackup) {
  testing::build_library_at_format(db_path_, 25);
  {
    sql::Connection conn = raw_connection(db_path_);
    ASSERT_TRUE(
        conn.run("INSERT INTO vods (id, platform, platform_id, url, title, status, added_at) "
                 "VALUES (1, 'p', '1', 'u', 'kept', 'done', 0)"));
  }
  // A copy of the list, so that one script can be replaced while the real migrations stay as they
  // are for the opening at the end.
  std::vector<std::string_view> scripts(library_migrations().begin(), library_migrations().end());
  scripts[29] = "INSERT INTO no_such_table VALUES (1);";  // migration 30

  auto failed = migrate_library(db_path_, paths_, scripts);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "open the library at " + shown_db + ": no such table: no_such_table");
  // The new format number is written as the last step inside the transaction, so a rollback leaves
  // the old one in place.
  EXPECT_EQ(user_version_of(db_path_), 25);
  EXPECT_EQ(user_version_of(backup(25)), 25);
  {
    sql::Connection conn = raw_connection(db_path_);
    // Migrations 26 to 29 ran in the same transaction and are gone too.
    EXPECT_EQ(rows_of(conn, "SELECT name FROM sqlite_master WHERE name IN ('stretches', 'vod_annotations')"),
              Strings{});
    EXPECT_EQ(rows_of(conn, "SELECT title FROM vods"), Strings{"kept"});
  }
  // The failed attempt must not block a later one. The real scripts run from format 25 again,
  // after the backup from the first try is replaced.
  auto db = open_library(paths_);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(rows_of(db->conn, "SELECT vod_id, status FROM stretches"), Strings{"1|done"});
}

// The old copy is removed with unlink, which fails on a folder, so VACUUM INTO finds the name
// taken and fails. The upgrade has to stop there, before its first script.
TEST_F(LibraryDbTest, NoMigrationRunsWithoutItsBackup) {
  testing::build_library_at_format(db_path_, 25);
  fs::create_directories(backup(25) / "inside");  // a folder that cannot be replaced by the copy
  auto failed = open_library(paths_);
  ASSERT_FALSE(failed);
  // The path appears twice in different forms: the library's own words shorten it with "~", while
  // the engine's message gives it in full.
  EXPECT_EQ(failed.error().text(),
            "open the library at " + shown_db +
                ": keep a copy of the library at ~/config/app.wrenquill/library-v25.sqlite"
                " before upgrading it: unable to open database: " +
                backup(25).string());
  EXPECT_EQ(user_version_of(db_path_), 25);
}

TEST_F(LibraryDbTest, FilesThatAreNoLibraryAreReportedAndKept) {
  // Long enough to hold a whole SQLite header, so the file is turned down for its contents and not
  // for its length.
  std::string not_sqlite(4096, 'x');
  std::ofstream(db_path_, std::ios::binary) << not_sqlite;
  auto failed = open_library(paths_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "open the library at " + shown_db + ": file is not a database");
  // Opening for reading and writing must not overwrite a file that turns out to be something else.
  EXPECT_EQ(file_bytes(db_path_), not_sqlite);

  // A library cut short inside its header.
  fs::remove(db_path_);
  testing::build_library_at_format(db_path_, 30);
  {
    sql::Connection conn = raw_connection(db_path_);
    // Moves everything from the write-ahead log into the main file and leaves WAL mode, so that
    // this one file holds the whole library and no log can fill in what is cut off below.
    ASSERT_TRUE(conn.execute("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;"));
  }
  std::string whole = file_bytes(db_path_);
  // 60 bytes end inside the 100-byte header of an SQLite file. The start still reads as SQLite,
  // hence "malformed" here and not "not a database".
  std::ofstream(db_path_, std::ios::binary | std::ios::trunc) << whole.substr(0, 60);
  failed = open_library(paths_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "open the library at " + shown_db + ": database disk image is malformed");
  EXPECT_EQ(file_bytes(db_path_), whole.substr(0, 60));

  // A library missing its later pages.
  std::ofstream(db_path_, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
  // The header is whole this time, but the file is shorter than the page count it states.
  failed = open_library(paths_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "open the library at " + shown_db + ": database disk image is malformed");
  EXPECT_EQ(file_bytes(db_path_), whole.substr(0, whole.size() / 2));
}

TEST_F(LibraryDbTest, UnusableFoldersAreReported) {
  // The folder is a file.
  LibraryPaths blocked = paths_;
  // A path below a plain file can never be opened, which holds for root as well, so this half of
  // the test comes before the skip.
  blocked.app_data_dir = dir_.path() / "plain-file";
  std::ofstream(blocked.app_data_dir) << "x";
  auto failed = open_library(blocked);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(),
            "open the library at ~/plain-file/library.sqlite: unable to open database file");

  // A folder the user may not read or write (permissions bind only non-root users).
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  // Creates the library while the folder is still open to the user. The result is dropped at once,
  // so no connection is left holding the files.
  ASSERT_TRUE(open_library(paths_));
  fs::permissions(paths_.app_data_dir, fs::perms::none);
  failed = open_library(paths_);
  // Put back before the checks: a failed ASSERT returns at once and would leave a folder that
  // can't be cleaned up, and the exists() check below needs access too.
  fs::permissions(paths_.app_data_dir, fs::perms::owner_all);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "open the library at " + shown_db + ": unable to open database file");
  EXPECT_TRUE(fs::exists(db_path_));
}

// One bad range discards the whole list, so a partly readable value never yields a partial one.
// Numbers beyond 64 bits stop at the largest or smallest integer, and spaces in the input are not
// kept.
TEST(StruckConversionTest, SecondsBecomeFlicks) {
  struct Case {
    const char* seconds;
    const char* flicks;
  } cases[] = {
      {"[[1.5,2]]", "[[1058400000,1411200000]]"},
      {"[ [0, 0.5] , [3, 4] ]", "[[0,352800000],[2116800000,2822400000]]"},
      {"[]", "[]"},
      {"[[1e300,-1e300]]", "[[9223372036854775807,-9223372036854775808]]"},
      {"[[1,2]] x", "[]"},
      {"[[1,2,3]]", "[]"},
      {"[[1,\"2\"]]", "[]"},
      {"{\"a\":1}", "[]"},
      {"not json", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(struck_seconds_to_flicks(c.seconds), c.flicks) << c.seconds;
}

}  // namespace
}  // namespace wq
