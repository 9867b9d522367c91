/*
 * Runs the VOD row functions on small libraries made by RowLibrary and checks the records they
 * give back. Most tests add a VOD, change its row or its stretches, clips and segments with plain
 * SQL, and read it again through must_get, so they pin how stored columns become record fields.
 * Each test builds a library of its own, so no rows are shared and the first VOD has id 1. One
 * test measures instead of reading values: it counts the pages a listing takes.
 */
#include "core/vods/vod_rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

using testing::RowLibrary;

// The outer layer of the result says whether the read worked, the inner one whether the row
// exists. GoogleTest's ASSERT macros need a void function, so these are EXPECTs and the code goes
// on to the double dereference: pass only ids that should exist.
VodRecord must_get(LibraryDb& db, int64_t id) {
  auto record = get_vod(db, id);
  EXPECT_TRUE(record) << record.error().text();
  EXPECT_TRUE(record->has_value());
  return **record;
}

TEST(VodRows, InsertReadAndIdsNeverReused) {
  RowLibrary library;
  const int64_t first = library.add_vod("100");
  EXPECT_EQ(first, 1);
  const VodRecord record = must_get(library.db(), first);
  EXPECT_EQ(record.platform, "twitch");
  EXPECT_EQ(record.platform_id, "100");
  EXPECT_EQ(record.duration, 3600.0);
  EXPECT_EQ(record.status, VodStatus::none);
  EXPECT_EQ(record.progress, 0.0);
  EXPECT_EQ(record.transcribed, TranscribedState::none);
  EXPECT_EQ(record.stretch, std::nullopt);
  EXPECT_TRUE(record.listed);
  EXPECT_EQ(record.chat, ChatState::pending);
  EXPECT_FALSE(record.partial);
  // Only a lower bound, as the time of insertion differs from run to run. A time left at 0 would
  // fail here.
  EXPECT_GT(record.added_at, 1'600'000'000);
  // Inserting a VOD writes more than its own row: it also gets an item that starts at 0 and has no
  // end.
  EXPECT_EQ(
      library.scalar("SELECT count(*) FROM items WHERE vod_id = ?1 AND start = 0 AND end IS NULL", first), 1);
  EXPECT_EQ(vod_piece_count(library.db(), first).value(), 1);

  const int64_t second = library.add_vod("200");
  ASSERT_TRUE(delete_vod_row(library.db(), second));
  // By default SQLite gives a new row the largest id left plus one, so with 2 deleted it would
  // hand out 2 again. The new id must be 3 or more, or something still holding the old id would
  // point at another VOD.
  EXPECT_GT(library.add_vod("300"), second);
  // An id that was never given out is no failure: the read succeeds with nothing in it, the piece
  // count is 0, and the VOD does not count as gone.
  EXPECT_FALSE(get_vod(library.db(), 999).value().has_value());
  EXPECT_EQ(vod_piece_count(library.db(), 999).value(), 0);
  EXPECT_FALSE(vod_is_gone(library.db(), 999).value());

  // The same platform pair twice is refused by the table.
  EXPECT_FALSE(insert_vod(testing::sample_vod_info("100"), library.db()));
}

TEST(VodRows, DerivesStatusFromStoredStretches) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1", 3600.0);
  // Inserted with explicit ids out of order: the derivation must see id order.
  library.exec(
      "INSERT INTO stretches (id, vod_id, start, end, status, progress) VALUES (5, ?1, 10, 20, "
      "'downloading', 0.5)",
      vod);
  library.exec(
      "INSERT INTO stretches (id, vod_id, start, end, status, progress) VALUES (2, ?1, 0, 10, 'ready', 0)",
      vod);
  library.exec(
      "INSERT INTO stretches (id, vod_id, start, end, status, progress, error) VALUES (3, ?1, 20, 30, "
      "'Error', 0, 'x')",
      vod);
  VodRecord record = must_get(library.db(), vod);
  EXPECT_EQ(record.status, VodStatus::downloading);
  // The downloading stretch decides the record although stretches 2 and 3 come before it by id.
  // Status, stretch number and progress 0.5 all come from row 5.
  EXPECT_EQ(record.stretch, 5);
  EXPECT_EQ(record.progress, 0.5);
  EXPECT_EQ(record.waiting, 2u);

  // The earlier stretches must go first, or the downloading one would still decide the status. The
  // new one leaves 0.4 s uncovered at each end of the 3600 s, and the VOD still counts as
  // transcribed in full.
  library.exec("DELETE FROM stretches");
  library.exec(
      "INSERT INTO stretches (vod_id, start, end, status, progress, model) VALUES (?1, 0.4, 3599.6, 'done', "
      "1, 'old')",
      vod);
  record = must_get(library.db(), vod);
  EXPECT_EQ(record.status, VodStatus::done);
  EXPECT_EQ(record.transcribed, TranscribedState::all);
  EXPECT_FALSE(record.outdated);  // no segments yet
  // Outdated needs two things: a stretch of an old model and at least one line of text. The
  // stretch was there before, so this single line is what turns the flag on.
  library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 1, 2, 'hi', '[]')", vod);
  EXPECT_TRUE(must_get(library.db(), vod).outdated);
}

TEST(VodRows, ColumnsReadAsTheFrontEndSeesThem) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  library.exec(
      "UPDATE vods SET received_ext = 'MKV', source_path = '/elsewhere/a.mp3', chat = 'DONE', "
      "annotations = 'available', annotations_version = 'W/\"AbC\"', annotations_imported = 'abc' WHERE id = "
      "?1",
      vod);
  VodRecord record = must_get(library.db(), vod);
  EXPECT_TRUE(record.received);
  // The received file wins over the stored source_path. It is named by the VOD's id with the
  // extension in lower case, so id 1 and MKV give 1.mkv, and audio_only follows that file rather
  // than the stored .mp3.
  EXPECT_EQ(record.source_path, (library.db().paths.root / "media" / "received" / "1.mkv").string());
  EXPECT_FALSE(record.audio_only);
  // A state in the wrong letter case doesn't fail the read: 'DONE' comes back as pending.
  EXPECT_EQ(record.chat, ChatState::pending);
  EXPECT_EQ(record.annotations, AnnotationsState::available);
  // The W/ prefix, the quotes and the letter case don't count when versions are compared, so the
  // stored version equals the imported 'abc'. With 'abd' further down it differs, and the
  // annotations are newer.
  EXPECT_FALSE(record.annotations_newer);

  // An extension of eleven letters is not taken as a received file, so the path falls back to the
  // stored source_path. That .mp3 then makes the VOD audio only, even though video_ext says MP4.
  library.exec(
      "UPDATE vods SET received_ext = 'abcdefghijk', video_ext = 'MP4', chat = 'failed', "
      "annotations_imported = 'abd' WHERE id = ?1",
      vod);
  record = must_get(library.db(), vod);
  EXPECT_FALSE(record.received);
  EXPECT_TRUE(record.media);
  EXPECT_EQ(record.source_path, "/elsewhere/a.mp3");
  EXPECT_TRUE(record.audio_only);
  EXPECT_EQ(record.chat, ChatState::failed);
  EXPECT_TRUE(record.annotations_newer);

  // With no source path and no usable received_ext, video_ext is what is left to decide, and m4a
  // means audio.
  library.exec("UPDATE vods SET source_path = NULL, video_ext = 'm4a' WHERE id = ?1", vod);
  EXPECT_TRUE(must_get(library.db(), vod).audio_only);

  // A value of the wrong storage type fails the read instead of being converted.
  library.exec("UPDATE vods SET duration = 'long' WHERE id = ?1", vod);
  // SQLite stores text in a numeric column when it can't be converted, so the reader itself has to
  // check the type. The failure is in the outer result, unlike a missing row.
  EXPECT_FALSE(get_vod(library.db(), vod));
  library.exec("UPDATE vods SET duration = 10 WHERE id = ?1", vod);  // an integer is a number
  EXPECT_EQ(must_get(library.db(), vod).duration, 10.0);
  // The cast gives the value the right storage type, so only a check of its bytes can refuse it:
  // C3 opens a two-byte sequence, and 28 can't continue one.
  library.exec("UPDATE vods SET title = CAST(x'c328' AS TEXT) WHERE id = ?1", vod);  // not UTF-8
  EXPECT_FALSE(get_vod(library.db(), vod));
}

TEST(VodRows, FindOrInsertRelistsOrReplaces) {
  RowLibrary library;
  const VodInfo info = testing::sample_vod_info("42");
  auto made = find_or_insert_vod(library.db(), info);
  ASSERT_TRUE(made);
  // The second half of the pair is true when the call made a new row and false when it gave back
  // one that was there.
  EXPECT_TRUE(made->second);
  const int64_t id = made->first.id;

  auto again = find_or_insert_vod(library.db(), info);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->second);
  EXPECT_EQ(again->first.id, id);

  // Unlisted but not gone: given its whole clip back.
  library.exec("DELETE FROM clips WHERE whole_of = ?1", id);
  EXPECT_FALSE(must_get(library.db(), id).listed);
  auto relisted = find_or_insert_vod(library.db(), info);
  ASSERT_TRUE(relisted);
  EXPECT_FALSE(relisted->second);
  EXPECT_EQ(relisted->first.id, id);
  EXPECT_TRUE(relisted->first.listed);

  // Gone and used by nothing: replaced by a fresh row with a higher id.
  library.exec("DELETE FROM clips WHERE whole_of = ?1", id);
  // Without this flag the call would relist the row, as it did above, and keep its id.
  library.exec("UPDATE vods SET gone = 1 WHERE id = ?1", id);
  auto replaced = find_or_insert_vod(library.db(), info);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->second);
  EXPECT_GT(replaced->first.id, id);
  EXPECT_FALSE(get_vod(library.db(), id).value().has_value());
}

TEST(VodRows, LocalVodGetsItsOwnPlatformId) {
  RowLibrary library;
  VodInfo info = testing::sample_vod_info("file-hash");
  info.platform = "local";
  auto record = add_local_vod(library.db(), info, "/home/me/Videos/Clip.MOV");
  ASSERT_TRUE(record) << record.error().text();
  // The id passed in, "file-hash", is not kept. The stored one is built from the row's own id, so
  // it can be known only once the row has one.
  EXPECT_EQ(record->platform_id, "received:" + std::to_string(record->id));
  // The url keeps the extension's letter case, .MOV here, while source_path stays the path the
  // file came from. A file without an extension, as below, has that same path as its url.
  EXPECT_EQ(
      record->url,
      (library.db().paths.root / "media" / "received" / (std::to_string(record->id) + ".MOV")).string());
  EXPECT_EQ(record->source_path, "/home/me/Videos/Clip.MOV");
  auto bare = add_local_vod(library.db(), testing::sample_vod_info("other"), "/tmp/noext");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->url, "/tmp/noext");
}

TEST(VodRows, LibraryOrder) {
  RowLibrary library;
  const int64_t a = library.add_vod("a");  // each new whole clip goes first
  const int64_t b = library.add_vod("b");
  const int64_t c = library.add_vod("c");
  library.exec("DELETE FROM clips WHERE whole_of = ?1", a);  // unlisted: last
  // Newest first would give c, b, a. Position 5 moves c behind b, and a has no whole clip left, so
  // it comes after both: b, c, a.
  library.exec("UPDATE clips SET position = 5 WHERE whole_of = ?1", c);
  auto listed = list_library_vods(library.db());
  ASSERT_TRUE(listed);
  std::vector<int64_t> ids;
  for (const VodRecord& record : *listed) ids.push_back(record.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{b, c, a}));
}

// The pages of the library file a fresh reader takes to list the library,
// with the memory map off so that every page comes through the engine's
// cache and is counted there.
int pages_read_to_list(const RowLibrary& library, std::vector<VodRecord>& listed) {
  // Each call opens a new reader, so its cache starts empty and pages kept from an earlier listing
  // can't lower the count.
  auto reader = open_library_reader(library.paths());
  EXPECT_TRUE(reader) << reader.error().text();
  EXPECT_TRUE(reader->conn.execute("PRAGMA mmap_size = 0"));
  auto records = list_listed_vods(*reader);
  EXPECT_TRUE(records) << records.error().text();
  // A failed listing leaves an empty list, which the callers' size checks then catch.
  listed = records.value_or(std::vector<VodRecord>());
  int pages = 0, most = 0;
  // The count covers the connection's whole life, including what opening it read. Both
  // measurements carry that share, so they can be compared. The last argument, 0, leaves the
  // counter as it is.
  EXPECT_EQ(sqlite3_db_status(reader->conn.handle(), SQLITE_DBSTATUS_CACHE_MISS, &pages, &most, 0),
            SQLITE_OK);
  return pages;
}

// Through the memory map every page a listing touches is mapped with its
// neighbours, so a listing that looked into each VOD's transcript lines held
// tens of kilobytes of the file per VOD for as long as the program ran. The
// listing still knows which VODs have lines: with stretches of an old speech
// model, exactly those are outdated.
TEST(VodRows, ListingReadsNoPageOfTheTranscriptLines) {
  RowLibrary library;
  std::vector<int64_t> vods;
  for (int n = 0; n < 40; ++n) {
    vods.push_back(library.add_vod(std::to_string(n)));
    library.exec(
        "INSERT INTO stretches (vod_id, start, status, progress, model) VALUES (?1, 0, 'done', 1, 'old')",
        vods.back());
  }
  std::vector<VodRecord> listed;
  const int pages_without_lines = pages_read_to_list(library, listed);
  ASSERT_EQ(listed.size(), vods.size());
  for (const VodRecord& record : listed) EXPECT_FALSE(record.outdated) << record.id;

  // Every other VOD gets lines, enough of them for the lines' indexes to take many pages.
  std::set<int64_t> with_lines;
  // One transaction for all 6000 inserts (20 VODs with 300 lines each); otherwise SQLite would
  // commit after every one.
  library.exec("BEGIN");
  for (std::size_t n = 0; n < vods.size(); n += 2) {
    with_lines.insert(vods[n]);
    for (int line = 0; line < 300; ++line)
      library.exec(
          "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?2 + 1, 'words', '[]')",
          vods[n], line);
  }
  library.exec("COMMIT");

  // The counts must be equal, not just close: a listing that looked up lines per VOD would read
  // index pages that weren't there the first time.
  EXPECT_EQ(pages_read_to_list(library, listed), pages_without_lines);
  ASSERT_EQ(listed.size(), vods.size());
  for (const VodRecord& record : listed)
    EXPECT_EQ(record.outdated, with_lines.contains(record.id)) << record.id;
}

TEST(VodRows, SingleColumnSetters) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  ASSERT_TRUE(set_vod_note(library.db(), vod, "n"));
  ASSERT_TRUE(set_vod_thumb(library.db(), vod, "t.jpg"));
  ASSERT_TRUE(fill_channel_identity(library.db(), vod, "login", std::nullopt));
  // Filling sets only what is still empty: "login" stays although "other" is offered, and the
  // link, not given the first time, is taken now.
  ASSERT_TRUE(fill_channel_identity(library.db(), vod, "other", "https://c"));
  ASSERT_TRUE(set_vod_annotations_state(library.db(), vod, {true, "v1"}));
  VodRecord record = must_get(library.db(), vod);
  EXPECT_EQ(record.note, "n");
  EXPECT_EQ(record.thumb, "t.jpg");
  EXPECT_EQ(record.channel_login, "login");
  EXPECT_EQ(record.channel_url, "https://c");
  EXPECT_EQ(record.annotations, AnnotationsState::available);
  // Turning the state off also clears the version: the "v1" stored before is gone, and the one
  // passed along is not written.
  ASSERT_TRUE(set_vod_annotations_state(library.db(), vod, {false, "ignored"}));
  ASSERT_TRUE(set_vod_note(library.db(), vod, std::nullopt));
  record = must_get(library.db(), vod);
  EXPECT_EQ(record.annotations, AnnotationsState::none);
  EXPECT_EQ(record.note, std::nullopt);
  EXPECT_EQ(library.scalar("SELECT annotations_version IS NULL FROM vods WHERE id = ?1", vod), 1);
  EXPECT_TRUE(set_vod_note(library.db(), 999, "missing is no error"));
  // SQL can't take a table name as a bound parameter, so the function has to turn down such text
  // itself.
  EXPECT_FALSE(fts_optimize(library.db(), "vods; DROP TABLE vods"));
}

}  // namespace
}  // namespace wq
