/*
 * Reads VODs out of SQLite and writes them back. The queries for full records share one column
 * list; vod_from_row turns a row into a VodRecord, parsing the VOD's stretches from a JSON column
 * and deriving status and progress from them. Adding a VOD goes through find_or_insert_vod, which
 * returns, relists or replaces an existing row, or inserts a new one, and then reads the record
 * back so that the answer reflects what was stored. Steps that belong together run in one
 * immediate transaction, and database failures travel up as Result errors, except that a log
 * checkpoint which does not complete is let go.
 */
#include "core/vods/vod_rows.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/base/unix_time.h"
#include "core/library_files/media_types.h"
#include "core/net/etag.h"
#include "core/store/row_reader.h"
#include "core/store/transaction_scope.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/stretch_record.h"

namespace wq {

// The columns a record is read from, in their order in the query.
constexpr std::string_view VOD_COLUMNS[] = {
    "id",
    "platform",
    "platform_id",
    "url",
    "title",
    "channel",
    "channel_login",
    "channel_url",
    "thumbnail",
    "published",
    "started_at",
    "duration",
    "added_at",
    "note",
    "thumb",
    "source_path",
    "video_ext",
    "received_ext",
    "chat",
    "chat_error",
    "annotations",
    "annotations_version",
    "annotations_imported",
    "has_segments",
    "EXISTS (SELECT 1 FROM clips WHERE clips.whole_of = vods.id) AS listed",
    "(SELECT json_group_array(json_array(s.id, s.vod_id, s.start, s.end, s.status, s.progress, s.reached, "
    "s.error, s.model)) FROM stretches s WHERE s.vod_id = vods.id) AS stretches"};

// A column's place in the query, found as the program is compiled (a name
// that isn't there does not compile): a whole library's rows are read by
// place, as looking every name up again on every row took longer than
// reading the rows.
consteval int vod_column(std::string_view name) {
  for (size_t i = 0; i < std::size(VOD_COLUMNS); ++i) {
    const std::string_view column = VOD_COLUMNS[i];
    // A computed column is found by its alias: "listed" matches the expression that ends in " AS
    // listed", at place 24. The size test comes first so that the subtraction in substr cannot
    // wrap below zero.
    const bool named = column.size() > name.size() + 4 && column.ends_with(name) &&
                       column.substr(column.size() - name.size() - 4, 4) == " AS ";
    if (column == name || named) return static_cast<int>(i);
  }
  // Reaching a throw while compiling is not a constant expression, so the build stops here.
  throw "not a column of the VOD query";
}

// Declared ahead because first_vod calls it before its definition.
static Result<VodRecord> vod_from_row(const sql::Statement& row, const std::filesystem::path& root);

namespace {

// The tail is pasted into the SQL as it is, so values belong in ?1-style placeholders that the
// caller binds. The columns are mostly unqualified: a joined table with a column such as "id" or
// "title" would make the name ambiguous and the query fail to prepare.
std::string vod_query(std::string_view tail) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < std::size(VOD_COLUMNS); ++i) {
    if (i) sql += ", ";
    sql += VOD_COLUMNS[i];
  }
  sql += " FROM vods ";
  sql += tail;
  return sql;
}

Error bad_stretches(std::string_view why) {
  return Error("stretches column: " + std::string(why));
}

// A JSON null is a valid absent value and gives an empty optional inside a success; only a value
// of another type is an error.
Result<std::optional<double>> optional_json_number(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<double>();
  if (!value.is_number()) return fail(bad_stretches("expected a number or null"));
  return std::optional<double>(value.get<double>());
}

Result<std::optional<std::string>> optional_json_text(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return fail(bad_stretches("expected a text or null"));
  return std::optional<std::string>(value.get<std::string>());
}

// The JSON parser keeps non-negative integers as unsigned, so a value such as 9223372036854775808
// passes the integer test yet would turn negative in an int64_t; the second test refuses it. A
// number written as 3.0 is a float to the parser and is refused too.
Result<int64_t> json_integer(const nlohmann::json& value) {
  if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX))
    return fail(bad_stretches("expected an integer"));
  return value.get<int64_t>();
}

// The stretches column: a JSON array of [id, vod_id, start, end, status,
// progress, reached, error, model] arrays, returned sorted by id.
Result<std::vector<StretchRecord>> parse_stretch_list(std::string_view text) {
  // With exceptions switched off, malformed text gives a discarded value, which is not an array
  // and so fails the next test. A VOD without stretches has "[]" here and yields an empty list.
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return fail(bad_stretches("not a JSON array"));
  std::vector<StretchRecord> stretches;
  stretches.reserve(list.size());
  for (const nlohmann::json& item : list) {
    // The 9 matches the arguments of json_array in VOD_COLUMNS, and the indexes below follow their
    // order, so both places change together. The size is tested first because indexing a const
    // JSON array past its end is undefined.
    if (!item.is_array() || item.size() != 9) return fail(bad_stretches("expected arrays of 9 values"));
    StretchRecord stretch;
    WQ_TRY(stretch.id, json_integer(item[0]));
    WQ_TRY(stretch.vod_id, json_integer(item[1]));
    // These three may not be null, unlike end, reached, error and model. Any JSON number will do
    // for start and progress, so a whole number such as 12 is read as 12.0.
    if (!item[2].is_number() || !item[5].is_number() || !item[4].is_string())
      return fail(bad_stretches("start, status or progress of the wrong type"));
    stretch.start = item[2].get<double>();
    WQ_TRY(stretch.end, optional_json_number(item[3]));
    stretch.status = parse_status(item[4].get<std::string>());
    stretch.progress = item[5].get<double>();
    WQ_TRY(stretch.reached, optional_json_number(item[6]));
    WQ_TRY(stretch.error, optional_json_text(item[7]));
    WQ_TRY(stretch.model, optional_json_text(item[8]));
    stretches.push_back(std::move(stretch));
  }
  // The subquery names no order for its rows, so the order is fixed here and derive_vod_progress
  // gets the same list whatever way SQLite walked the table.
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const StretchRecord& a, const StretchRecord& b) { return a.id < b.id; });
  return stretches;
}

// Both a null column and a text that is not in chat_state_names read as pending, so an unfamiliar
// stored value does not make the row unreadable.
ChatState chat_state_from(const std::optional<std::string>& column) {
  if (!column) return ChatState::pending;
  return parse_enum(chat_state_names, *column).value_or(ChatState::pending);
}

// Null and unfamiliar texts fall back to unknown, for the same reason as in chat_state_from.
AnnotationsState annotations_state_from(const std::optional<std::string>& column) {
  if (!column) return AnnotationsState::unknown;
  return parse_enum(annotations_state_names, *column).value_or(AnnotationsState::unknown);
}

// Null and an extension that usable_extension turns down give the same empty result, so callers
// need only ask whether there is a value.
std::optional<std::string> usable(const std::optional<std::string>& extension) {
  return extension ? usable_extension(*extension) : std::nullopt;
}

// Runs a query for at most one VOD. There are three outcomes: an error, an empty optional when no
// row matches, or the record of the first row; further rows are not read. `bind` must fill the
// placeholders before the first step.
template <typename Read>
Result<std::optional<VodRecord>> first_vod(LibraryDb& db, const std::string& sql, Read bind) {
  auto statement = db.conn.prepare_cached(sql);
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(bind(*statement));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<VodRecord>();
  auto record = vod_from_row(*statement, db.paths.root);
  if (!record) return fail(std::move(record.error()));
  return std::optional<VodRecord>(std::move(*record));
}

}  // namespace

// Copies the plain columns first, then works out the fields that depend on several of them. A
// column that cannot be read, or a malformed stretches text, fails the whole record instead of
// leaving a default in it.
static Result<VodRecord> vod_from_row(const sql::Statement& row, const std::filesystem::path& root) {
  const RowReader read(row);
  VodRecord record;
  WQ_TRY(record.id, read.int64(vod_column("id")));
  WQ_TRY(record.platform, read.text(vod_column("platform")));
  WQ_TRY(record.platform_id, read.text(vod_column("platform_id")));
  WQ_TRY(record.url, read.text(vod_column("url")));
  WQ_TRY(record.title, read.text(vod_column("title")));
  WQ_TRY(record.channel, read.optional_text(vod_column("channel")));
  WQ_TRY(record.channel_login, read.optional_text(vod_column("channel_login")));
  WQ_TRY(record.channel_url, read.optional_text(vod_column("channel_url")));
  WQ_TRY(record.thumbnail, read.optional_text(vod_column("thumbnail")));
  WQ_TRY(record.published, read.optional_text(vod_column("published")));
  WQ_TRY(record.started_at, read.optional_text(vod_column("started_at")));
  WQ_TRY(record.duration, read.optional_number(vod_column("duration")));
  WQ_TRY(record.added_at, read.int64(vod_column("added_at")));
  WQ_TRY(record.note, read.optional_text(vod_column("note")));
  WQ_TRY(record.thumb, read.optional_text(vod_column("thumb")));
  // Held in a local because the record's own source_path is chosen further down, once it is known
  // whether a received file takes its place.
  WQ_TRY(const auto source_path, read.optional_text(vod_column("source_path")));
  WQ_TRY(const auto video_ext, read.optional_text(vod_column("video_ext")));
  WQ_TRY(const auto received_ext, read.optional_text(vod_column("received_ext")));
  WQ_TRY(const auto chat, read.optional_text(vod_column("chat")));
  WQ_TRY(record.chat_error, read.optional_text(vod_column("chat_error")));
  WQ_TRY(const auto annotations, read.optional_text(vod_column("annotations")));
  WQ_TRY(const auto annotations_version, read.optional_text(vod_column("annotations_version")));
  WQ_TRY(const auto annotations_imported, read.optional_text(vod_column("annotations_imported")));
  WQ_TRY(const int64_t has_segments, read.int64(vod_column("has_segments")));
  WQ_TRY(const int64_t listed, read.int64(vod_column("listed")));
  WQ_TRY(const std::string stretches_text, read.text(vod_column("stretches")));
  WQ_TRY(const auto stretches, parse_stretch_list(stretches_text));

  // Status and progress come from the stretches and not from the row's own status column, which
  // this query does not even select. The duration must have been read by now, as it is an input.
  const VodProgress progress = derive_vod_progress(stretches, record.duration, has_segments != 0);
  record.status = progress.status;
  record.progress = progress.progress;
  record.error = progress.error;
  record.stretch = progress.stretch;
  record.transcribed = progress.transcribed;
  record.waiting = progress.waiting;
  record.outdated = progress.outdated;

  const auto received = usable(received_ext);
  const auto video = usable(video_ext);
  record.received = received.has_value();
  record.media = video.has_value();
  // A received file wins over the stored path: its path is built from the library root, the id and
  // the extension. Without one the stored source_path is passed on, which may be absent.
  record.source_path =
      received ? std::optional(path_text(received_file_path(root, record.id, *received))) : source_path;
  // The name serves only to look up a media type. The source path goes first; failing that, a
  // video extension of "m4a" gives the made-up name "video.m4a". With no name, or no type for it,
  // audio_only stays false.
  std::optional<std::string> media_name = record.source_path;
  if (!media_name && video) media_name = "video." + *video;
  if (media_name) {
    const auto type = mime_for_path(*media_name);
    record.audio_only = type && type->starts_with("audio/");
  }
  record.chat = chat_state_from(chat);
  record.listed = listed != 0;
  record.annotations = annotations_state_from(annotations);
  // Newer needs both versions: with either one missing there is nothing to compare, and the flag
  // is false.
  record.annotations_newer =
      annotations_version && annotations_imported && !same_etag(*annotations_version, *annotations_imported);
  record.partial = false;
  return record;
}

Result<std::optional<VodRecord>> get_vod(LibraryDb& db, int64_t vod_id) {
  return first_vod(db, vod_query("WHERE id = ?1"), [&](sql::Statement& s) { return s.bind_all(vod_id); });
}

Result<std::optional<VodRecord>> find_vod_by_platform_id(LibraryDb& db, std::string_view platform,
                                                         std::string_view platform_id) {
  return first_vod(db, vod_query("WHERE platform = ?1 AND platform_id = ?2"),
                   [&](sql::Statement& s) { return s.bind_all(platform, platform_id); });
}

Result<std::vector<VodRecord>> list_library_vods(LibraryDb& db) {
  // SQLite sorts nulls before numbers, so the IS NULL term, 0 for a placed VOD and 1 for the
  // others, is what puts the placed ones first. Positions null, 1 and 0 come out as 0, 1, null;
  // VODs without a position tie and fall to the higher id.
  auto statement = db.conn.prepare_cached(vod_query(
      "LEFT JOIN vod_order o ON o.vod_id = vods.id ORDER BY o.position IS NULL, o.position, id DESC"));
  if (!statement) return fail(std::move(statement.error()));
  return collect_rows(*statement, [&](const RowReader&) { return vod_from_row(*statement, db.paths.root); });
}

Result<std::vector<VodRecord>> list_listed_vods(LibraryDb& db) {
  // The inner join drops a VOD that has no vod_order row, which the left join in list_library_vods
  // keeps.
  auto statement = db.conn.prepare_cached(
      vod_query("JOIN vod_order o ON o.vod_id = vods.id ORDER BY o.position, id DESC"));
  if (!statement) return fail(std::move(statement.error()));
  return collect_rows(*statement, [&](const RowReader&) { return vod_from_row(*statement, db.paths.root); });
}

Result<bool> vod_is_gone(LibraryDb& db, int64_t vod_id) {
  auto gone = db.conn.query_int64("SELECT gone FROM vods WHERE id = ?1", vod_id);
  if (!gone) return fail(std::move(gone.error()));
  // A missing row and a VOD that is not gone give the same answer, so a caller that must tell them
  // apart looks the row up first.
  return gone->value_or(0) != 0;
}

Result<int64_t> vod_piece_count(LibraryDb& db, int64_t vod_id) {
  auto pieces = db.conn.query_int64("SELECT pieces FROM vods WHERE id = ?1", vod_id);
  if (!pieces) return fail(std::move(pieces.error()));
  return pieces->value_or(0);
}

// Three writes make the clip: its row, the link in whole_of that makes the VOD count as listed,
// and its piece. A caller without a transaction could be left with a clip that has no piece if a
// later write fails.
Result<int64_t> add_whole_clip(LibraryDb& db, int64_t vod_id, std::string_view title) {
  WQ_TRY(const int64_t clip_id, new_clip_row(db.conn, title, std::nullopt));
  WQ_CHECK(db.conn.run("UPDATE clips SET whole_of = ?2 WHERE id = ?1", clip_id, vod_id));
  // The null end leaves the piece open, so the VOD's duration need not be known yet.
  WQ_CHECK(db.conn.run(
      "INSERT INTO items (clip_id, position, kind, vod_id, start, end) VALUES (?1, 0, 'piece', ?2, 0, NULL)",
      clip_id, vod_id));
  return clip_id;
}

Result<int64_t> insert_vod(const VodInfo& info, LibraryDb& db) {
  // The row and its whole clip belong together.
  return in_transaction(db.conn, sql::TransactionKind::immediate, [&]() -> Result<int64_t> {
    // The id is the larger of vod_ids.next and the highest id plus one. With next at 12 and 9 as
    // the highest row the new id is 12, so ids freed by deleting the latest rows are not taken
    // again; with next at 5 it is 10. In an empty table coalesce makes the second candidate 1.
    WQ_CHECK(db.conn.run(
        "INSERT INTO vods (id, platform, platform_id, url, title, channel, channel_login, channel_url, "
        "duration, "
        "thumbnail, published, started_at, status, added_at) VALUES ((SELECT max(next, (SELECT "
        "coalesce(max(id), 0) "
        "+ 1 FROM vods)) FROM vod_ids), ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'queued', ?12)",
        info.platform, info.platform_id, info.url, info.title, info.channel, info.channel_login,
        info.channel_url, info.duration, info.thumbnail, info.published, info.started_at,
        unix_now_seconds()));
    // Read before add_whole_clip, whose own inserts would replace the connection's last row id.
    const int64_t vod_id = db.conn.last_insert_rowid();
    WQ_CHECK(add_whole_clip(db, vod_id, info.title));
    return vod_id;
  });
}

namespace {

// Expects to run inside a transaction. A listed VOD is returned as it is; an unlisted one that is
// not gone, or is still used by a piece, keeps its row and gets a new whole clip. One that is gone
// and unused is deleted and inserted afresh, and only then, or when nothing was found, is the
// second value true.
Result<std::pair<VodRecord, bool>> find_or_insert_vod_step(LibraryDb& db, const VodInfo& info) {
  WQ_TRY(auto found, find_vod_by_platform_id(db, info.platform, info.platform_id));
  if (found && found->listed) return std::pair(std::move(*found), false);
  if (found) {
    WQ_TRY(const bool gone, vod_is_gone(db, found->id));
    WQ_TRY(const int64_t pieces, vod_piece_count(db, found->id));
    // Pieces that refer to the row keep it alive: a gone VOD with two pieces is relisted under its
    // old id, since deleting it would take those pieces along.
    if (!gone || pieces > 0) {
      const int64_t vod_id = found->id;
      const std::string title = found->title;
      WQ_CHECK(in_transaction(db.conn, sql::TransactionKind::immediate,
                              [&] { return add_whole_clip(db, vod_id, title); }));
      // Read again because the record found earlier still says it is not listed.
      WQ_TRY(auto relisted, get_vod(db, vod_id));
      if (!relisted) {
        std::fputs("internal error: just found\n", stderr);
        std::abort();
      }
      return std::pair(std::move(*relisted), false);
    }
    // The old row has to go before the insert, which would otherwise hit the constraint on
    // platform and platform id. Facts stored only on the old row, such as its note, are lost with
    // it.
    WQ_CHECK(delete_vod_row(db, found->id));
  }
  WQ_TRY(const int64_t vod_id, insert_vod(info, db));
  WQ_TRY(auto inserted, get_vod(db, vod_id));
  if (!inserted) {
    std::fputs("internal error: just inserted\n", stderr);
    std::abort();
  }
  return std::pair(std::move(*inserted), true);
}

}  // namespace

Result<std::pair<VodRecord, bool>> find_or_insert_vod(LibraryDb& db, const VodInfo& info) {
  // Looking up and writing in one immediate transaction: no other writer can
  // add the same VOD in between, and a failure leaves the library as it was.
  return in_transaction(db.conn, sql::TransactionKind::immediate,
                        [&] { return find_or_insert_vod_step(db, info); });
}

Result<VodRecord> add_local_vod(LibraryDb& db, const VodInfo& info, std::string_view path_text_in) {
  // One transaction, so a failure cannot leave a row with the file's own
  // platform id behind.
  return in_transaction(db.conn, sql::TransactionKind::immediate, [&]() -> Result<VodRecord> {
    // The row has to exist first, since the platform id and the URL written below contain its id.
    // Until then it carries the platform id from `info`.
    WQ_TRY(auto found, find_or_insert_vod(db, info));
    const int64_t vod_id = found.first.id;
    const std::filesystem::path path(path_text_in);
    const std::string file_name = path.filename().string();
    const auto extension = file_extension_of(file_name);
    // With an extension the URL is the path a received copy would have in the library; without one
    // it is the given path itself.
    const std::string url = extension ? path_text(received_file_path(db.paths.root, vod_id, *extension))
                                      : std::string(path_text_in);
    // Row 42 ends up as "received:42", so a later search for the file's first platform id does not
    // find it. With received_ext null, vod_from_row reports the given path as the source and
    // received as false.
    WQ_CHECK(db.conn.run(
        "UPDATE vods SET platform_id = ?2, url = ?3, source_path = ?4, received_ext = NULL WHERE id = ?1",
        vod_id, "received:" + std::to_string(vod_id), url, path_text_in));
    WQ_TRY(auto record, get_vod(db, vod_id));
    if (!record) {
      std::fputs("internal error: just added\n", stderr);
      std::abort();
    }
    return std::move(*record);
  });
}

Result<void> delete_vod_row(LibraryDb& db, int64_t vod_id) {
  WQ_CHECK(db.conn.run("DELETE FROM vods WHERE id = ?1", vod_id));
  // The deletion has been carried out by this point, so an error from here does not mean that the
  // row is still there, unless the caller's transaction rolls it back.
  return optimize_search_index(db);
}

Result<void> fts_optimize(LibraryDb& db, std::string_view table) {
  // A table name cannot be bound as a parameter and is joined into the SQL below, so just these
  // two fixed names are let through.
  if (table != "chat_fts" && table != "segments_fts")
    return fail("no full-text table named " + std::string(table));
  const std::string name(table);
  // The full-text extension takes commands as an insert into a column named after the table, as in
  // INSERT INTO chat_fts (chat_fts) VALUES ('optimize'); no row is added.
  return db.conn.run("INSERT INTO " + name + " (" + name + ") VALUES ('optimize')");
}

Result<void> optimize_search_index(LibraryDb& db) {
  WQ_CHECK(fts_optimize(db, "chat_fts"));
  WQ_CHECK(fts_optimize(db, "segments_fts"));
  // A checkpoint cannot complete inside an open transaction; waiting for it
  // there would only cost the caller 250 ms.
  if (db.conn.in_transaction()) return {};
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto statement = db.conn.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (statement) {
      auto row = statement->step();
      if (row && *row && statement->column_int64(0) == 0) return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// When nothing was found the version is cleared, which also makes annotations_newer false. The
// imported version is left alone, so what was fetched earlier stays known.
Result<void> set_vod_annotations_state(LibraryDb& db, int64_t vod_id, const AnnotationsLookup& lookup) {
  return db.conn.run("UPDATE vods SET annotations = ?2, annotations_version = ?3 WHERE id = ?1", vod_id,
                     lookup.found ? "available" : "none",
                     lookup.found ? lookup.version : std::optional<std::string>());
}

Result<void> set_vod_annotations_imported(LibraryDb& db, int64_t vod_id,
                                          const std::optional<std::string>& version) {
  // ?3 goes into both version columns, so annotations_newer reads false until a later lookup
  // stores a different version.
  return db.conn.run(
      "UPDATE vods SET annotations = ?2, annotations_version = ?3, annotations_imported = ?3 WHERE id = ?1",
      vod_id, "available", version);
}

Result<void> fill_channel_identity(LibraryDb& db, int64_t vod_id,
                                   const std::optional<std::string>& channel_login,
                                   const std::optional<std::string>& channel_url) {
  // The stored value comes first in coalesce: a stored "old" survives a given "new", and only a
  // null takes it.
  return db.conn.run(
      "UPDATE vods SET channel_login = coalesce(channel_login, ?2), channel_url = coalesce(channel_url, ?3) "
      "WHERE id = ?1",
      vod_id, channel_login, channel_url);
}

Result<void> update_channel_details(LibraryDb& db, int64_t vod_id,
                                    const std::optional<std::string>& channel_login,
                                    const std::optional<std::string>& channel_url) {
  // The order is the reverse of fill_channel_identity: a given "new" replaces a stored "old", and
  // a null argument leaves "old" in place.
  return db.conn.run(
      "UPDATE vods SET channel_login = coalesce(?2, channel_login), channel_url = coalesce(?3, channel_url) "
      "WHERE id = ?1",
      vod_id, channel_login, channel_url);
}

Result<void> set_vod_note(LibraryDb& db, int64_t vod_id, const std::optional<std::string>& note) {
  // An absent note is written as null and so removes the stored one; there is no coalesce here to
  // keep it.
  return db.conn.run("UPDATE vods SET note = ?2 WHERE id = ?1", vod_id, note);
}

Result<void> set_vod_thumb(LibraryDb& db, int64_t vod_id, std::string_view thumb) {
  return db.conn.run("UPDATE vods SET thumb = ?2 WHERE id = ?1", vod_id, thumb);
}

// Reads by bare position, without the compile-time lookup of vod_column, so the numbers must
// follow the SELECT in list_annotations_check_rows.
Result<AnnotationsCheckRow> annotations_check_from_row(const sql::Statement& row) {
  const RowReader read(row);
  AnnotationsCheckRow check;
  WQ_TRY(check.id, read.int64(0));
  WQ_TRY(check.platform, read.text(1));
  WQ_TRY(check.platform_id, read.text(2));
  WQ_TRY(const auto annotations, read.optional_text(3));
  check.state = annotations_state_from(annotations);
  WQ_TRY(check.annotations_version, read.optional_text(4));
  WQ_TRY(check.annotations_imported, read.optional_text(5));
  return check;
}

Result<std::vector<AnnotationsCheckRow>> list_annotations_check_rows(LibraryDb& db) {
  // The EXISTS test is the one behind the `listed` column, so the check covers the VODs whose
  // records say listed, without parsing the stretches of each.
  WQ_TRY(auto statement,
         db.conn.prepare_cached(
             "SELECT id, platform, platform_id, annotations, annotations_version, "
             "annotations_imported FROM vods\n"
             "WHERE EXISTS (SELECT 1 FROM clips WHERE clips.whole_of = vods.id) ORDER BY id"));
  return collect_rows(statement, [&](const RowReader&) { return annotations_check_from_row(statement); });
}

}  // namespace wq
