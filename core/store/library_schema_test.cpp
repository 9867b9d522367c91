// The schema a new library gets from the migrations, checked against the
// expected tables, columns (in order), keys, indexes, triggers and view, and
// the behaviour the triggers and constraints promise.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/store/library_db.h"
#include "core/store/migrations.h"
#include "core/store/testing/temp_library.h"

namespace wq {
namespace {

using Strings = std::vector<std::string>;

// Runs a query and returns one string per row, its columns joined by single spaces, so a whole
// result can be compared with a literal list: a row of 1 and 0 becomes "1 0". Values are not
// quoted or escaped. A query that cannot be prepared is recorded as a test failure and gives an
// empty list.
Strings strings_of(sql::Connection& conn, const std::string& query) {
  Strings out;
  auto stmt = conn.prepare(query);
  EXPECT_TRUE(stmt) << query << ": " << stmt.error().text();
  if (!stmt) return out;
  // value_or(false) ends the loop on a step error just as it does after the last row.
  while (stmt->step().value_or(false)) {
    std::string row;
    for (int i = 0; i < stmt->column_count(); ++i) {
      // The space goes in front of every column but the first, so a one-column row is the bare
      // value.
      if (i) row += ' ';
      row += stmt->column_text(i);
    }
    out.push_back(row);
  }
  return out;
}

// "name TYPE[ NOT NULL][ DEFAULT x][ PK]" for each column, in stored order.
Strings columns_of(sql::Connection& conn, const std::string& table) {
  Strings out;
  auto stmt = conn.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
  EXPECT_TRUE(stmt);
  EXPECT_TRUE(stmt->bind(1, table));
  while (stmt->step().value_or(false)) {
    // A column declared without a type has an empty type text, so its entry keeps the trailing
    // space, as in "text ".
    std::string column = stmt->column_text(0) + " " + stmt->column_text(1);
    if (stmt->column_int64(2)) column += " NOT NULL";
    // dflt_value is the SQL text of the default, so a string default keeps its quotes: DEFAULT
    // 'message'. It is null where the column has no default.
    if (!stmt->column_is_null(3)) column += " DEFAULT " + stmt->column_text(3);
    // pk is the column's place in the primary key, counted from 1, and 0 outside it. Any nonzero
    // value gives PK, so a composite key marks several columns without showing their order.
    if (stmt->column_int64(4)) column += " PK";
    out.push_back(column);
  }
  return out;
}

// Built once and handed out by reference. The map iterates by table name, and the foreign key
// check below depends on that: it compares its list unsorted. Tables left out of this map, such as
// chat_seconds, get their column checks one by one in the test.
const std::map<std::string, Strings>& expected_columns() {
  static const std::map<std::string, Strings> tables = {
      {"vods",
       {"id INTEGER PK",
        "platform TEXT NOT NULL",
        "platform_id TEXT NOT NULL",
        "url TEXT NOT NULL",
        "title TEXT NOT NULL",
        "channel TEXT",
        "duration REAL",
        "thumbnail TEXT",
        "published TEXT",
        "status TEXT NOT NULL",
        "progress REAL NOT NULL DEFAULT 0",
        "error TEXT",
        "added_at INTEGER NOT NULL",
        "note TEXT",
        "audio_path TEXT",
        "model TEXT",
        "thumb TEXT",
        "source_path TEXT",
        "chat TEXT",
        "chat_error TEXT",
        "chat_resume REAL",
        "chat_slices TEXT",
        "media_path TEXT",
        "fps_num INTEGER",
        "fps_den INTEGER",
        "pieces INTEGER NOT NULL DEFAULT 0",
        "gone INTEGER NOT NULL DEFAULT 0",
        "annotations TEXT",
        "annotations_version TEXT",
        "annotations_imported TEXT",
        "started_at TEXT",
        "channel_login TEXT",
        "video_ext TEXT",
        "audio_ext TEXT",
        "received_ext TEXT",
        "channel_url TEXT",
        "has_segments INTEGER NOT NULL DEFAULT 0"}},
      {"segments",
       {"id INTEGER PK", "vod_id INTEGER NOT NULL", "start REAL NOT NULL", "end REAL NOT NULL",
        "text TEXT NOT NULL", "words TEXT NOT NULL", "speaker TEXT"}},
      {"chat",
       {"id INTEGER PK", "vod_id INTEGER NOT NULL", "time REAL NOT NULL", "author TEXT NOT NULL",
        "color TEXT", "text TEXT NOT NULL", "parts TEXT NOT NULL", "kind TEXT NOT NULL DEFAULT 'message'",
        "amount REAL", "event_time REAL"}},
      {"clips",
       {"id INTEGER PK", "title TEXT NOT NULL", "created_at INTEGER NOT NULL",
        "revision INTEGER NOT NULL DEFAULT 0", "fps_num INTEGER", "fps_den INTEGER", "position INTEGER",
        "bar_of INTEGER", "bar_position INTEGER", "whole_of INTEGER", "shown INTEGER NOT NULL DEFAULT 1"}},
      {"items",
       {"id INTEGER PK", "clip_id INTEGER NOT NULL", "parent INTEGER", "position INTEGER NOT NULL",
        "kind TEXT NOT NULL", "vod_id INTEGER", "start INTEGER", "end INTEGER",
        "struck TEXT NOT NULL DEFAULT '[]'", "title TEXT NOT NULL DEFAULT ''", "origin INTEGER",
        "fps_num INTEGER", "fps_den INTEGER"}},
      {"marks",
       {"id INTEGER PK", "clip_id INTEGER NOT NULL", "vod_id INTEGER NOT NULL", "kind TEXT NOT NULL",
        "at INTEGER NOT NULL", "text TEXT", "source TEXT NOT NULL DEFAULT 'user'",
        "created_at INTEGER NOT NULL", "end_at INTEGER", "category TEXT", "note TEXT", "people TEXT",
        "icon TEXT", "imported_as TEXT"}},
      {"renders",
       {"clip_id INTEGER PK", "status TEXT NOT NULL DEFAULT 'waiting'", "file_path TEXT", "error TEXT",
        "revision INTEGER", "handed_out INTEGER NOT NULL DEFAULT 0", "made_of TEXT", "file_ext TEXT",
        "encoding TEXT", "make INTEGER"}},
      {"stretches",
       {"id INTEGER PK", "vod_id INTEGER NOT NULL", "start REAL NOT NULL", "end REAL", "status TEXT NOT NULL",
        "progress REAL NOT NULL DEFAULT 0", "reached REAL", "error TEXT", "model TEXT", "note TEXT",
        "audio TEXT", "audio_ext TEXT"}},
      {"vod_annotations",
       {"vod_id INTEGER PK", "cast_members TEXT NOT NULL", "activity TEXT NOT NULL", "produced TEXT",
        "imported_at INTEGER NOT NULL", "povs TEXT", "contexts TEXT"}},
      {"vod_ids", {"next INTEGER NOT NULL"}},
      {"clip_ids", {"next INTEGER NOT NULL"}},
  };
  return tables;
}

TEST(LibrarySchemaTest, NewLibraryHasExactlyTheCurrentSchema) {
  testing::TempLibrary lib;
  sql::Connection& conn = lib.db.conn;
  // The version stored in the database must equal the program's constant. The number of migrations
  // is pinned as well, so adding one fails here until the count is raised.
  EXPECT_EQ(conn.query_int64("PRAGMA user_version").value(), SCHEMA_VERSION);
  EXPECT_EQ(library_migrations().size(), 52u);

  // Every table, shadow tables of the full-text indexes included; nothing of
  // the intermediate formats is left.
  EXPECT_EQ(strings_of(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (Strings{"chat",
                     "chat_emotes",
                     "chat_fts",
                     "chat_fts_config",
                     "chat_fts_data",
                     "chat_fts_docsize",
                     "chat_fts_idx",
                     "chat_replaced",
                     "chat_seconds",
                     "chat_time_blocks",
                     "chat_unread_emotes",
                     "chat_versions",
                     "chat_vocab",
                     "chat_words",
                     "clip_ids",
                     "clips",
                     "items",
                     "marks",
                     "renders",
                     "segment_edges",
                     "segment_edges_unmade",
                     "segment_words",
                     "segments",
                     "segments_fts",
                     "segments_fts_config",
                     "segments_fts_data",
                     "segments_fts_docsize",
                     "segments_fts_idx",
                     "segments_vocab",
                     "stretches",
                     "vod_annotations",
                     "vod_ids",
                     "vods"}));
  for (const auto& [table, columns] : expected_columns())
    EXPECT_EQ(columns_of(conn, table), columns) << table;

  // These tables are outside the map. Their columns have no declared type, hence the trailing
  // space in each expected entry.
  EXPECT_EQ(columns_of(conn, "segments_fts"), Strings{"text "});
  EXPECT_EQ(columns_of(conn, "chat_fts"), Strings{"text "});
  // A vocabulary table has one row per term: the term, the number of rows that hold it and the
  // number of times it occurs in all.
  EXPECT_EQ(columns_of(conn, "segments_vocab"), (Strings{"term ", "doc ", "cnt "}));
  EXPECT_EQ(columns_of(conn, "chat_vocab"), (Strings{"term ", "doc ", "cnt "}));
  EXPECT_EQ(columns_of(conn, "segment_words"), Strings{"word TEXT NOT NULL PK"});
  EXPECT_EQ(columns_of(conn, "chat_words"), Strings{"word TEXT NOT NULL PK"});
  // PK on two columns is one composite key: a VOD has at most one row for a given second.
  EXPECT_EQ(
      columns_of(conn, "chat_seconds"),
      (Strings{"vod_id INTEGER NOT NULL PK", "second INTEGER NOT NULL PK", "messages INTEGER NOT NULL"}));
  // The url is part of the key, so one emote name with two urls in the same VOD makes two rows.
  EXPECT_EQ(columns_of(conn, "chat_emotes"), (Strings{"vod_id INTEGER NOT NULL PK", "name TEXT NOT NULL PK",
                                                      "url TEXT NOT NULL PK", "messages INTEGER NOT NULL"}));
  EXPECT_EQ(columns_of(conn, "chat_unread_emotes"),
            (Strings{"vod_id INTEGER PK", "messages INTEGER NOT NULL"}));
  EXPECT_EQ(columns_of(conn, "chat_time_blocks"),
            (Strings{"vod_id INTEGER NOT NULL PK", "block INTEGER NOT NULL PK", "pairs BLOB"}));
  EXPECT_EQ(columns_of(conn, "chat_versions"), (Strings{"vod_id INTEGER PK", "version INTEGER NOT NULL"}));
  // start, end and before_end have no declared type, so SQLite applies no conversion and keeps a
  // value in the type it was written with.
  EXPECT_EQ(columns_of(conn, "segment_edges"),
            (Strings{"id INTEGER PK", "vod_id INTEGER NOT NULL", "start ", "end ", "has_before INTEGER NOT NULL",
                     "before_end ", "before_last TEXT"}));
  EXPECT_EQ(columns_of(conn, "segment_edges_unmade"), Strings{"id INTEGER PK"});
  EXPECT_EQ(columns_of(conn, "chat_replaced"),
            (Strings{"id INTEGER PK", "vod_id ", "time ", "text ", "parts "}));

  // Foreign keys: every one cascades on delete.
  Strings keys;
  // A row names the referring column, the table and column it points to, and the delete rule; with
  // the table in front it reads "items.vod_id vods id CASCADE". The name is joined into the SQL
  // because strings_of binds no values.
  for (const auto& [table, columns] : expected_columns())
    for (const std::string& key :
         strings_of(conn, "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('" +
                              table + "') ORDER BY \"from\""))
      keys.push_back(table + "." + key);
  // The cascades form chains. Deleting a VOD takes the clip whose whole_of names it, then the
  // clips whose bar_of names that clip, and with those clips their items, marks and renders.
  // PieceCountsFollowEveryChangeOfItems walks this chain.
  EXPECT_EQ(keys, (Strings{"chat.vod_id vods id CASCADE", "clips.bar_of clips id CASCADE",
                           "clips.whole_of vods id CASCADE", "items.clip_id clips id CASCADE",
                           "items.parent items id CASCADE", "items.vod_id vods id CASCADE",
                           "marks.clip_id clips id CASCADE", "marks.vod_id vods id CASCADE",
                           "renders.clip_id clips id CASCADE", "segments.vod_id vods id CASCADE",
                           "stretches.vod_id vods id CASCADE", "vod_annotations.vod_id vods id CASCADE"}));

  // Indexes of the library's own tables: name, table, unique, partial, keys.
  Strings indexes;
  for (const auto& [table, columns] : expected_columns()) {
    // The two flags follow the name: "clips_whole 1 1" is unique and partial, "chat_events_by_vod
    // 0 1" is partial but not unique.
    for (const std::string& index :
         strings_of(conn, "SELECT name, \"unique\", partial FROM pragma_index_list('" + table + "')")) {
      // The entry still carries its flags, so the name is cut at the first space; this holds as
      // long as index names contain no space.
      std::string name = index.substr(0, index.find(' '));
      std::string keys_text;
      for (const std::string& key : strings_of(
               conn, "SELECT name, coll FROM pragma_index_xinfo('" + name + "') WHERE key ORDER BY seqno"))
        keys_text += " (" + key + ")";
      indexes.push_back(table + " " + index + keys_text);
    }
  }
  // chat_time_blocks is not in expected_columns, so its indexes are added separately, with name
  // and flags but without key columns.
  for (const std::string& index :
       strings_of(conn, "SELECT name, \"unique\", partial FROM pragma_index_list('chat_time_blocks')"))
    indexes.push_back("chat_time_blocks " + index);
  // The index list is queried without an ORDER BY, so the entries are sorted before they are
  // compared. The expected list must be kept in the same byte order.
  std::sort(indexes.begin(), indexes.end());
  // The sqlite_autoindex names belong to indexes SQLite makes itself to enforce a UNIQUE or
  // PRIMARY KEY constraint. The one on vods means that a pair of platform and platform_id can
  // occur once.
  EXPECT_EQ(indexes, (Strings{
                         "chat chat_by_author 0 0 (author NOCASE) (vod_id BINARY)",
                         "chat chat_by_vod 0 0 (vod_id BINARY) (time BINARY)",
                         "chat chat_by_vod_id 0 0 (vod_id BINARY)",
                         "chat chat_events_by_vod 0 1 (vod_id BINARY) (time BINARY)",
                         "chat_time_blocks chat_time_blocks_emptied 0 1",
                         "chat_time_blocks sqlite_autoindex_chat_time_blocks_1 1 0",
                         "clips clips_bar 0 0 (bar_of BINARY) (bar_position BINARY)",
                         "clips clips_whole 1 1 (whole_of BINARY)",
                         "items items_by_clip 0 0 (clip_id BINARY) (parent BINARY) (position BINARY)",
                         "items items_by_vod 0 0 (vod_id BINARY)",
                         "marks marks_by_clip 0 0 (clip_id BINARY) (at BINARY)",
                         "segments segments_by_vod 0 0 (vod_id BINARY) (start BINARY)",
                         "segments segments_by_vod_id 0 0 (vod_id BINARY)",
                         "stretches stretches_by_vod 0 0 (vod_id BINARY) (start BINARY)",
                         "vods sqlite_autoindex_vods_1 1 0 (platform BINARY) (platform_id BINARY)",
                     }));
  EXPECT_EQ(strings_of(conn, "SELECT sql FROM sqlite_master WHERE name = 'clips_whole'"),
            Strings{"CREATE UNIQUE INDEX clips_whole ON clips (whole_of) WHERE whole_of IS NOT NULL"});

  // Each entry is the trigger and the table it fires on. The table does not always follow from the
  // name: chat_time_blocks_gone is on vods, not on chat.
  EXPECT_EQ(strings_of(conn, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            (Strings{"chat_ad chat",
                     "chat_ai chat",
                     "chat_au chat",
                     "chat_emotes_ad chat",
                     "chat_emotes_ai chat",
                     "chat_emotes_au chat",
                     "chat_replaced_ai chat",
                     "chat_replaced_au chat",
                     "chat_replaced_gone chat",
                     "chat_replacing_bi chat",
                     "chat_replacing_bu chat",
                     "chat_seconds_ad chat",
                     "chat_seconds_ai chat",
                     "chat_seconds_au chat",
                     "chat_time_blocks_ad chat",
                     "chat_time_blocks_ai chat",
                     "chat_time_blocks_au chat",
                     "chat_time_blocks_gone vods",
                     "chat_versions_ad chat",
                     "chat_versions_ai chat",
                     "chat_versions_au chat",
                     "chat_words_ai chat",
                     "clips_ids clips",
                     "items_counted items",
                     "items_recounted items",
                     "items_uncounted items",
                     "segment_edges_ad segments",
                     "segment_edges_ai segments",
                     "segment_edges_au segments",
                     "segment_words_ai segments",
                     "segments_ad segments",
                     "segments_ai segments",
                     "segments_marked segments",
                     "segments_remarked segments",
                     "segments_unmarked segments",
                     "vods_ids vods"}));

  EXPECT_EQ(strings_of(conn, "SELECT name FROM sqlite_master WHERE type = 'view'"), Strings{"vod_order"});
  EXPECT_EQ(columns_of(conn, "vod_order"), (Strings{"vod_id INTEGER", "position INTEGER"}));

  // Both counters start at 1 while the library is empty. UNION ALL is needed to see them both, as
  // UNION would merge the two equal values into one row.
  EXPECT_EQ(strings_of(conn, "SELECT next FROM vod_ids UNION ALL SELECT next FROM clip_ids"),
            (Strings{"1", "1"}));
  EXPECT_EQ(strings_of(conn,
                       "SELECT v FROM segments_fts_config WHERE k = 'secure-delete' "
                       "UNION ALL SELECT v FROM chat_fts_config WHERE k = 'secure-delete'"),
            (Strings{"0", "0"}));
  // foreign_keys is a setting of the connection, not of the file. With it off, SQLite would ignore
  // the cascades that the tests below count on.
  for (const char* pragma : {"PRAGMA journal_mode", "PRAGMA foreign_keys", "PRAGMA secure_delete"})
    EXPECT_EQ(strings_of(conn, pragma), Strings{std::string(pragma) == "PRAGMA journal_mode" ? "wal" : "1"});
}

// Helpers that write rows the way the row code does.
std::int64_t add_vod(sql::Connection& conn, const std::string& platform_id) {
  // The id is the larger of the stored counter and one past the highest id in the table. With VOD
  // 2 deleted and the counter at 3, that is max(3, 2) = 3. On an empty table max(id) is null,
  // which would make the whole expression null; coalesce turns it into 0, so the first id is
  // max(1, 1) = 1. The insert does not write vod_ids, so raising the counter is left to the
  // schema.
  auto added = conn.run(
      "INSERT INTO vods (id, platform, platform_id, url, title, status, added_at) VALUES ("
      "(SELECT max(next, (SELECT coalesce(max(id), 0) + 1 FROM vods)) FROM vod_ids), "
      "'twitch', ?1, 'https://example.test/v', 'title', 'queued', 0)",
      platform_id);
  EXPECT_TRUE(added) << added.error().text();
  // id is an INTEGER PRIMARY KEY and so the same as the rowid.
  return conn.last_insert_rowid();
}

// Takes its id from clip_ids in the way add_vod does from vod_ids. A VOD id in `whole_of` makes
// the clip that VOD's whole clip; nullopt makes an edit. Position is 0 in both cases.
std::int64_t add_clip(sql::Connection& conn, std::optional<std::int64_t> whole_of) {
  auto added = conn.run(
      "INSERT INTO clips (id, title, created_at, position, whole_of) VALUES ("
      "(SELECT max(next, (SELECT coalesce(max(id), 0) + 1 FROM clips)) FROM clip_ids), 'clip', 0, 0, ?1)",
      whole_of);
  EXPECT_TRUE(added) << added.error().text();
  return conn.last_insert_rowid();
}

// The kind follows from `vod`: an item with a VOD is a "piece", one without is a "group". No id is
// given, so SQLite picks it; the id rule of VODs and clips is not applied here.
std::int64_t add_item(sql::Connection& conn, std::int64_t clip, std::optional<std::int64_t> parent,
                      std::optional<std::int64_t> vod) {
  auto added = conn.run(
      "INSERT INTO items (clip_id, parent, position, kind, vod_id, start) VALUES (?1, ?2, 0, ?3, ?4, 0)",
      clip, parent, vod ? "piece" : "group", vod);
  EXPECT_TRUE(added) << added.error().text();
  return conn.last_insert_rowid();
}

// Reads the stored counter column rather than counting items, so the result shows what the
// triggers made of it. Entries are in order of VOD id and a deleted VOD has none, so the list gets
// shorter.
std::vector<std::int64_t> pieces_of(sql::Connection& conn) {
  std::vector<std::int64_t> counts;
  auto stmt = conn.prepare("SELECT pieces FROM vods ORDER BY id");
  while (stmt->step().value_or(false)) counts.push_back(stmt->column_int64(0));
  return counts;
}

TEST(LibrarySchemaTest, IdsAreNeverUsedTwice) {
  testing::TempLibrary lib;
  sql::Connection& conn = lib.db.conn;
  EXPECT_EQ(add_vod(conn, "a"), 1);
  EXPECT_EQ(add_vod(conn, "b"), 2);
  // Deletes the highest id, the case where one past the highest remaining id would give 2 a second
  // time.
  ASSERT_TRUE(conn.run("DELETE FROM vods WHERE id = 2"));
  EXPECT_EQ(add_vod(conn, "c"), 3);
  // A row inserted with an explicit id raises the counter too.
  ASSERT_TRUE(
      conn.run("INSERT INTO vods (id, platform, platform_id, url, title, status, added_at) "
               "VALUES (10, 'x', 'y', 'u', 't', 'queued', 0)"));
  // With 10 gone the highest id left is 3, which by itself would give 4. The expected 11 can come
  // from the counter alone.
  ASSERT_TRUE(conn.run("DELETE FROM vods WHERE id = 10"));
  EXPECT_EQ(add_vod(conn, "d"), 11);

  // Clips have a counter of their own, so they start at 1 although the VODs have reached 11.
  EXPECT_EQ(add_clip(conn, std::nullopt), 1);
  EXPECT_EQ(add_clip(conn, std::nullopt), 2);
  ASSERT_TRUE(conn.run("DELETE FROM clips WHERE id = 2"));
  EXPECT_EQ(add_clip(conn, std::nullopt), 3);
}

TEST(LibrarySchemaTest, PieceCountsFollowEveryChangeOfItems) {
  testing::TempLibrary lib;
  sql::Connection& conn = lib.db.conn;
  // The ids are 1, 2 and 3, so the count lists below read a, b, c.
  std::int64_t a = add_vod(conn, "a"), b = add_vod(conn, "b"), c = add_vod(conn, "c");
  std::int64_t whole_a = add_clip(conn, a);
  add_item(conn, whole_a, std::nullopt, a);
  std::int64_t edit = add_clip(conn, std::nullopt);
  std::int64_t group = add_item(conn, edit, std::nullopt, std::nullopt);
  std::int64_t inner = add_item(conn, edit, group, b);
  add_item(conn, edit, inner, b);  // a piece below a piece still counts
  std::int64_t moved = add_item(conn, edit, std::nullopt, a);
  add_item(conn, edit, std::nullopt, c);
  // a has the piece in its whole clip and `moved`; b has `inner` and the piece below it; c has
  // one. The group shows no VOD and counts nowhere.
  EXPECT_EQ(pieces_of(conn), (std::vector<std::int64_t>{2, 2, 1}));

  // One update has to lower the old VOD's count and raise the new one's: a goes from 2 to 1, b
  // from 2 to 3.
  ASSERT_TRUE(conn.run("UPDATE items SET vod_id = ?2 WHERE id = ?1", moved, b));
  EXPECT_EQ(pieces_of(conn), (std::vector<std::int64_t>{1, 3, 1}));
  // An UPDATE trigger can fire even when the new value equals the old one, so writing the same VOD
  // again must leave the count as it was.
  ASSERT_TRUE(conn.run("UPDATE items SET vod_id = ?2 WHERE id = ?1", moved, b));  // same VOD: no change
  EXPECT_EQ(pieces_of(conn), (std::vector<std::int64_t>{1, 3, 1}));

  // Deleting a group deletes its whole subtree, each piece counted down.
  ASSERT_TRUE(conn.run("DELETE FROM items WHERE id = ?1", group));
  // b loses `inner` and the piece below it, 3 to 1, and keeps `moved`. The children go by the
  // cascade on items.parent, so the delete trigger has to act for cascaded rows too.
  EXPECT_EQ(pieces_of(conn), (std::vector<std::int64_t>{1, 1, 1}));
  // Left in the edit are `moved` and the piece of c.
  EXPECT_EQ(conn.query_int64("SELECT count(*) FROM items WHERE clip_id = ?1", edit).value(), 2);

  // Deleting a VOD removes its pieces in other clips; no other VOD's count changes.
  ASSERT_TRUE(conn.run("DELETE FROM vods WHERE id = ?1", c));
  EXPECT_EQ(pieces_of(conn), (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(conn.query_int64("SELECT count(*) FROM items WHERE clip_id = ?1", edit).value(), 1);

  // Deleting a clip counts down every VOD its items showed.
  ASSERT_TRUE(conn.run("DELETE FROM clips WHERE id = ?1", edit));
  // b loses `moved`, its last piece. a keeps the one in its whole clip, which is not part of the
  // edit.
  EXPECT_EQ(pieces_of(conn), (std::vector<std::int64_t>{1, 0}));

  // Deleting a VOD deletes its whole clip with the clips on that clip's bar.
  std::int64_t bar = add_clip(conn, std::nullopt);
  // Turns the new clip into one on whole_a's bar. Its render row, added next, is the last link of
  // the chain: VOD, whole clip, bar clip, render.
  ASSERT_TRUE(conn.run("UPDATE clips SET position = NULL, bar_of = ?1 WHERE id = ?2", whole_a, bar));
  ASSERT_TRUE(conn.run("INSERT INTO renders (clip_id) VALUES (?1)", bar));
  ASSERT_TRUE(conn.run("DELETE FROM vods WHERE id = ?1", a));
  // The edit was deleted above and b has no whole clip, so nothing else is left to count.
  EXPECT_EQ(conn.query_int64("SELECT count(*) FROM clips").value(), 0);
  EXPECT_EQ(conn.query_int64("SELECT count(*) FROM renders").value(), 0);
}

// Each VOD's "has transcript lines" mark, as stored, beside the lines as they are.
struct LineMarks {
  Strings stored;
  Strings from_lines;
};

LineMarks line_marks_of(sql::Connection& conn) {
  // Both queries give "id mark" rows in id order, and EXISTS yields 0 or 1 like the stored column,
  // so the two lists can be compared as they are.
  return {strings_of(conn, "SELECT id, has_segments FROM vods ORDER BY id"),
          strings_of(conn,
                     "SELECT id, EXISTS (SELECT 1 FROM segments WHERE segments.vod_id = vods.id) FROM vods "
                     "ORDER BY id")};
}

// Runs a table of changes on one library. Each step starts from what the steps before it left, so
// their order matters and a new step in the middle can change the marks expected later.
TEST(LibrarySchemaTest, EachVodsLineMarkFollowsEveryChangeOfItsLines) {
  testing::TempLibrary lib;
  sql::Connection& conn = lib.db.conn;
  const std::int64_t a = add_vod(conn, "a"), b = add_vod(conn, "b"), c = add_vod(conn, "c");
  // Adds a line one second long and returns its id; ?2 is used twice, as the start and for the
  // end.
  auto line = [&](std::int64_t vod, double start) {
    EXPECT_TRUE(
        conn.run("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?2 + 1, 'x', '[]')",
                 vod, start));
    return conn.last_insert_rowid();
  };
  // `marks` is the expected "id mark" list once `change` has run.
  struct Step {
    const char* what;
    std::function<void()> change;
    Strings marks;
  };
  // Set when the "first lines" step runs, not when the table is built. The lambdas must therefore
  // capture it by reference; a copy would still hold 0.
  std::int64_t moved = 0;
  const std::vector<Step> steps = {
      {"no lines yet", [] {}, {"1 0", "2 0", "3 0"}},
      {"first lines",
       [&] {
         // a gets two lines, so that deleting one leaves its mark at 1. b gets a single line, so
         // that moving it away clears b's mark while c gains one.
         line(a, 0);
         line(a, 1);
         moved = line(b, 0);
       },
       {"1 1", "2 1", "3 0"}},
      {"one of two lines deleted",
       [&] { ASSERT_TRUE(conn.run("DELETE FROM segments WHERE vod_id = ?1 AND start = 0", a)); },
       {"1 1", "2 1", "3 0"}},
      {"a line moved to another VOD, the last of its own",
       [&] { ASSERT_TRUE(conn.run("UPDATE segments SET vod_id = ?2 WHERE id = ?1", moved, c)); },
       {"1 1", "2 0", "3 1"}},
      {"a line changed within its VOD",
       [&] { ASSERT_TRUE(conn.run("UPDATE segments SET vod_id = vod_id, text = 'y' WHERE id = ?1", moved)); },
       {"1 1", "2 0", "3 1"}},
      {"a range of lines replaced in one transaction",
       [&] {
         // Between the delete and the insert a has no line at all; its mark must be 1 again after
         // the commit.
         ASSERT_TRUE(conn.execute("BEGIN"));
         ASSERT_TRUE(conn.run("DELETE FROM segments WHERE vod_id = ?1", a));
         line(a, 5);
         ASSERT_TRUE(conn.execute("COMMIT"));
       },
       {"1 1", "2 0", "3 1"}},
      {"the last line deleted",
       [&] { ASSERT_TRUE(conn.run("DELETE FROM segments WHERE vod_id = ?1", a)); },
       {"1 0", "2 0", "3 1"}},
      {"a VOD with lines deleted",
       [&] { ASSERT_TRUE(conn.run("DELETE FROM vods WHERE id = ?1", c)); },
       {"1 0", "2 0"}},
  };
  for (const Step& step : steps) {
    // Adds the step's description to any failure reported in this round.
    SCOPED_TRACE(step.what);
    // An ASSERT inside a step returns from its lambda, not from the test, so the marks are still
    // compared after a failed change.
    step.change();
    const LineMarks marks = line_marks_of(conn);
    // The first check holds the stored marks against the written list, the second against the
    // lines themselves, so a mistake in the written list shows up too.
    EXPECT_EQ(marks.stored, step.marks);
    EXPECT_EQ(marks.stored, marks.from_lines);
  }
  // The lines of a were deleted, and c's line, once b's, went with its VOD.
  EXPECT_EQ(conn.query_int64("SELECT count(*) FROM segments").value(), 0);
}

TEST(LibrarySchemaTest, AVodHasAtMostOneWholeClipAndTheViewListsIt) {
  testing::TempLibrary lib;
  sql::Connection& conn = lib.db.conn;
  std::int64_t vod = add_vod(conn, "a");
  std::int64_t whole = add_clip(conn, vod);
  // Moves the clip off the 0 that add_clip writes, so that the view's answer shows the clip's own
  // position.
  ASSERT_TRUE(conn.run("UPDATE clips SET position = 4 WHERE id = ?1", whole));
  add_clip(conn, std::nullopt);  // edits are not listed in vod_order
  // A second whole clip for the same VOD breaks the unique index clips_whole. run returns this as
  // an error with SQLite's message, which names the column.
  auto second = conn.run("INSERT INTO clips (title, created_at, whole_of) VALUES ('again', 0, ?1)", vod);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "UNIQUE constraint failed: clips.whole_of");
  // VOD 1 at position 4. The edit has a position as well, 0, but no whole_of, and does not appear.
  EXPECT_EQ(strings_of(conn, "SELECT vod_id, position FROM vod_order"), Strings{"1 4"});
}

TEST(LibrarySchemaTest, FullTextIndexesFollowInsertsAndDeletes) {
  testing::TempLibrary lib;
  sql::Connection& conn = lib.db.conn;
  std::int64_t vod = add_vod(conn, "a");
  // Both texts hold accents and capitals, and share the word "crème", so folding can be checked in
  // both indexes.
  ASSERT_TRUE(conn.run("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 0, 1, ?2, '[]')",
                       vod, "Un café crème"));
  ASSERT_TRUE(conn.run("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 0, 'ann', ?2, '[]')",
                       vod, "Poggers crème"));
  // The tokenizer folds diacritics.
  EXPECT_EQ(conn.query_int64("SELECT rowid FROM segments_fts WHERE segments_fts MATCH 'cafe'").value(), 1);
  EXPECT_EQ(conn.query_int64("SELECT count(*) FROM chat_fts WHERE chat_fts MATCH 'creme'").value(), 1);
  // The terms are stored folded and in lower case: "Un" becomes "un" and "café" becomes "cafe".
  // Each occurs once in the one row, hence 1 1.
  EXPECT_EQ(strings_of(conn, "SELECT term, doc, cnt FROM segments_vocab ORDER BY term"),
            (Strings{"cafe 1 1", "creme 1 1", "un 1 1"}));
  EXPECT_EQ(strings_of(conn, "SELECT term FROM chat_vocab ORDER BY term"), (Strings{"creme", "poggers"}));
  // The word lists hold the same words.
  EXPECT_EQ(strings_of(conn, "SELECT word FROM segment_words"), (Strings{"cafe", "creme", "un"}));
  // The author "ann" is missing from this list and from chat_vocab: just the message text is split
  // into words.
  EXPECT_EQ(strings_of(conn, "SELECT word FROM chat_words"), (Strings{"creme", "poggers"}));

  // The table list above has no _content table for either full-text index, so the indexes keep no
  // copy of the text. They have to be told of a deleted row, or its terms would stay behind.
  ASSERT_TRUE(conn.run("DELETE FROM segments WHERE vod_id = ?1", vod));
  ASSERT_TRUE(conn.run("DELETE FROM chat WHERE vod_id = ?1", vod));
  EXPECT_EQ(conn.query_int64("SELECT count(*) FROM segments_fts WHERE segments_fts MATCH 'cafe'").value(), 0);
  // The vocabulary is read from the index itself, so an empty list shows that the terms are gone,
  // not just that a search finds no row.
  EXPECT_EQ(strings_of(conn, "SELECT term FROM segments_vocab"), Strings{});
  EXPECT_EQ(strings_of(conn, "SELECT term FROM chat_vocab"), Strings{});
}

}  // namespace
}  // namespace wq
