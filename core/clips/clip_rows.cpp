/*
 * Reads clips, their items, pieces and marks from the library and turns rows into records. Clip
 * queries share one column list and one join that finds the first piece; each row passes through
 * clip_from_row and then settle_clip_length, which may run queries of its own, so the clip
 * statement is reset before that. Stored times are flicks: clip records and tree pieces carry
 * seconds, while item and piece rows and the range list stay in flicks. Positional readers depend
 * on the order of the column lists.
 */
#include "core/clips/clip_rows.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core/base/flicks.h"
#include "core/library_files/media_types.h"
#include "core/store/row_reader.h"

namespace wq {

// clip_from_row reads these by position, 0 to 15, so a new column belongs at the end or every
// later index shifts. The last one is the plain flag: exactly one item, nothing struck, and the
// same VOD as the bar's owner. It compares with IS because an edit's bar has a null whole_of, and
// a null comparison should come out as false.
constexpr std::string_view CLIP_COLUMNS =
    "c.id, i.vod_id, i.start, i.end, c.title, r.status, r.file_ext, r.error, c.shown, c.revision, c.bar_of, "
    "(SELECT whole_of FROM clips b WHERE b.id = c.bar_of), r.file_path, r.encoding, r.make, "
    "coalesce((SELECT count(*) = 1 AND max(json_array_length(p.struck)) = 0 AND max(p.vod_id) IS (SELECT "
    "whole_of "
    "FROM clips b WHERE b.id = c.bar_of) FROM items p WHERE p.clip_id = c.id), 0)";

// The walk down a clip's tree names the clip at every step, so that each
// step is a look-up in the items' index by clip and parent: by parent alone
// SQLite built a temporary index of every item of the library, for each
// clip read.
constexpr std::string_view FIRST_PIECE_JOIN =
    "JOIN items i ON i.id = (WITH RECURSIVE walk(id, vod_id, path) AS (SELECT id, vod_id, "
    "printf('%010d.%015d', "
    "position, id) FROM items WHERE clip_id = c.id AND parent IS NULL UNION ALL SELECT t.id, t.vod_id, "
    "walk.path || "
    "'/' || printf('%010d.%015d', t.position, t.id) FROM items t JOIN walk ON t.clip_id = c.id AND t.parent = "
    "walk.id) SELECT id "
    "FROM walk "
    "WHERE vod_id IS NOT NULL ORDER BY path LIMIT 1) JOIN renders r ON r.clip_id = c.id";

// piece_from_row finds these by name, so their order is free but their names are not.
constexpr std::string_view PIECE_COLUMNS = "id, clip_id, vod_id, start, end, struck, title, origin";

namespace {

// These follow five columns in collect_marks, so mark_extras_from_row reads them as 5 to 11; both
// have to change together.
constexpr std::string_view MARK_EXTRAS = "end_at, category, note, source, people, icon, imported_as";

// The tail can use the aliases c, i (first piece) and r (render). Both joins are inner, so a clip
// without a piece or without a render row yields no row. The walk's paths pad position and id with
// zeros because they are compared as text: unpadded, position 10 would sort before position 2.
std::string clip_query(std::string_view tail) {
  return "SELECT " + std::string(CLIP_COLUMNS) + " FROM clips c " + std::string(FIRST_PIECE_JOIN) + " " +
         std::string(tail);
}

// A clip read from a row, and whether its first piece runs to the VOD's end.
struct ReadClip {
  ClipRecord clip;
  // Set when the stored end is null; settle_clip_length then replaces the end and length, which
  // are only placeholders until that has run.
  bool open_end = false;
};

Result<ReadClip> clip_from_row(const sql::Statement& row, const LibraryPaths& paths) {
  const RowReader read(row);
  ClipRecord clip;
  WQ_TRY(clip.id, read.int64(0));
  WQ_TRY(clip.vod_id, read.int64(1));
  WQ_TRY(const int64_t start, read.int64(2));
  WQ_TRY(const auto end, read.optional_int64(3));
  clip.start = seconds_from_flicks(start);
  // Zero stands in for an open end, which makes the length computed below zero minus the start;
  // open_end marks it for correction.
  clip.end = end ? seconds_from_flicks(*end) : 0.0;
  WQ_TRY(clip.title, read.text(4));
  WQ_TRY(const std::string status, read.text(5));
  clip.status = parse_render_status(status);
  WQ_TRY(const auto file_ext, read.optional_text(6));
  WQ_TRY(clip.error, read.optional_text(7));
  WQ_TRY(const int64_t shown, read.int64(8));
  clip.shown = shown != 0;
  WQ_TRY(clip.revision, read.int64(9));
  WQ_TRY(const auto bar_of, read.optional_int64(10));
  WQ_TRY(const auto bar_vod, read.optional_int64(11));
  // The VOD has to be tested first. A clip on a VOD's bar has bar_of set as well, so the other
  // order would name every such bar as an edit's: bar_of 5 with whole_of 9 means VOD 9, while
  // bar_of 5 with no whole_of means edit 5.
  if (bar_vod)
    clip.bar = ClipBar{ClipBar::Kind::vod, *bar_vod};
  else if (bar_of)
    clip.bar = ClipBar{ClipBar::Kind::edit, *bar_of};
  WQ_TRY(const auto file_path, read.optional_text(12));
  WQ_TRY(const auto encoding, read.optional_text(13));
  WQ_TRY(const auto make, read.optional_int64(14));
  WQ_TRY(const int64_t plain, read.int64(15));
  // The stored path is only a fallback; the extension and make number decide where they can.
  clip.file_path = render_file_of_row(paths, clip.id, file_ext, make, file_path);
  clip.encoding = encoding ? read_render_encoding(*encoding) : std::nullopt;
  clip.plain = plain != 0;
  clip.length = clip.end - clip.start;
  return ReadClip{std::move(clip), !end.has_value()};
}

// On an edit's bar a clip's length is what its pieces play. A first piece
// that runs to the VOD's end ends at the VOD's duration, and its length is
// taken up to there; with the duration unknown both read 0 rather than the
// length going negative.
Result<void> settle_clip_length(LibraryDb& db, ReadClip& read) {
  ClipRecord& clip = read.clip;
  if (read.open_end) {
    WQ_TRY(const auto duration, vod_duration(db, clip.vod_id));
    clip.end = duration.value_or(0.0);
    // With a duration of 100, a start of 90 gives length 10, and a start of 120 gives 0 instead of
    // -20.
    clip.length = duration ? std::max(0.0, *duration - clip.start) : 0.0;
  }
  // On a VOD's bar, or on none, the length stays the span of the first piece, struck parts
  // included.
  if (!clip.bar || clip.bar->kind != ClipBar::Kind::edit) return {};
  WQ_TRY(const auto pieces, clip_item_tree(db, clip.id));
  double length = 0;
  for (const TreePiece& piece : pieces)
    for (const auto& [start, end] : kept_ranges(piece.start, piece.end, piece.struck)) length += end - start;
  clip.length = length;
  return {};
}

// The arguments are bound in order to ?1, ?2 and so on of the tail.
template <typename... Args>
Result<std::vector<ClipRecord>> collect_clips(LibraryDb& db, std::string_view tail, const Args&... args) {
  auto statement = db.conn.prepare_cached(clip_query(tail));
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(args...));
  // All rows are read before any length is settled. The callback ignores its reader because
  // clip_from_row makes its own from the statement, which stands on the same row.
  WQ_TRY(std::vector<ReadClip> read,
         collect_rows(*statement, [&](const RowReader&) { return clip_from_row(*statement, db.paths); }));
  statement->reset();
  std::vector<ClipRecord> clips;
  clips.reserve(read.size());
  for (ReadClip& clip : read) {
    WQ_CHECK(settle_clip_length(db, clip));
    clips.push_back(std::move(clip.clip));
  }
  return clips;
}

// Needs a statement standing on a row whose columns carry the names in PIECE_COLUMNS; extra
// columns, as clip_item_tree adds, do no harm. The start must be there, while a null end means
// that the piece runs to the VOD's end.
Result<PieceRow> piece_from_row(const sql::Statement& row) {
  const RowReader read(row);
  PieceRow piece;
  WQ_TRY(piece.id, read.int64("id"));
  WQ_TRY(piece.clip_id, read.int64("clip_id"));
  WQ_TRY(piece.vod_id, read.int64("vod_id"));
  WQ_TRY(piece.start, read.int64("start"));
  WQ_TRY(piece.end, read.optional_int64("end"));
  WQ_TRY(const std::string struck, read.text("struck"));
  piece.struck = struck_from_json(struck);
  WQ_TRY(piece.title, read.text("title"));
  WQ_TRY(piece.origin, read.optional_int64("origin"));
  return piece;
}

// The part of a mark that clip marks and VOD marks read alike. end_at is in seconds for both,
// whereas the unit of at differs and is left to collect_marks.
struct MarkExtras {
  std::optional<double> end_at;
  std::optional<std::string> category, note;
  std::string source;
  std::vector<std::string> people;
  std::optional<std::string> icon, imported_as;
};

Result<MarkExtras> mark_extras_from_row(const RowReader& read) {
  MarkExtras extras;
  WQ_TRY(const auto end_at, read.optional_int64(5));
  if (end_at) extras.end_at = seconds_from_flicks(*end_at);
  WQ_TRY(extras.category, read.optional_text(6));
  WQ_TRY(extras.note, read.optional_text(7));
  WQ_TRY(extras.source, read.text(8));
  WQ_TRY(const auto people, read.optional_text(9));
  extras.people = parse_people_list(people);
  WQ_TRY(extras.icon, read.optional_text(10));
  WQ_TRY(extras.imported_as, read.optional_text(11));
  return extras;
}

// The where text becomes part of the SQL, so it has to be a fixed condition with a single ?1, to
// which the id is bound. The fields of Mark are filled by name, so MarkRow and VodMarkRow must
// both have them all.
template <typename Mark, typename AtFrom>
Result<std::vector<Mark>> collect_marks(LibraryDb& db, std::string_view where, int64_t id, AtFrom at_from) {
  auto statement = db.conn.prepare_cached("SELECT id, vod_id, kind, at, text, " + std::string(MARK_EXTRAS) +
                                          " FROM marks WHERE " + std::string(where) + " ORDER BY at, id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(id));
  return collect_rows(*statement, [&](const RowReader& read) -> Result<Mark> {
    Mark mark;
    WQ_TRY(mark.id, read.int64(0));
    WQ_TRY(mark.vod_id, read.int64(1));
    WQ_TRY(mark.kind, read.text(2));
    WQ_TRY(const int64_t at, read.int64(3));
    // at_from decides the unit: clip marks keep the stored flicks, VOD marks become seconds.
    mark.at = at_from(at);
    WQ_TRY(mark.text, read.optional_text(4));
    WQ_TRY(auto extras, mark_extras_from_row(read));
    mark.end_at = extras.end_at;
    mark.category = std::move(extras.category);
    mark.note = std::move(extras.note);
    mark.source = std::move(extras.source);
    mark.people = std::move(extras.people);
    mark.icon = std::move(extras.icon);
    mark.imported_as = std::move(extras.imported_as);
    return mark;
  });
}

}  // namespace

Result<std::optional<ClipRecord>> get_clip(LibraryDb& db, int64_t clip_id) {
  auto statement = db.conn.prepare_cached(clip_query("WHERE c.id = ?1"));
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(clip_id));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  // No row means an unknown id, but also a clip that has no piece or no render row.
  if (!*row) return std::optional<ClipRecord>();
  // The row has to be read before the reset, which ends access to its columns.
  WQ_TRY(auto clip, clip_from_row(*statement, db.paths));
  statement->reset();
  WQ_CHECK(settle_clip_length(db, clip));
  return std::optional<ClipRecord>(std::move(clip.clip));
}

Result<std::optional<ClipRecord>> get_bar_clip(LibraryDb& db, int64_t clip_id) {
  // Gives 1 for a VOD's whole clip or an edit, 0 for other clips and nothing for an unknown id.
  // Only 0 goes on to get_clip; the rest answer none and not an error.
  WQ_TRY(const auto document,
         db.conn.query_int64("SELECT whole_of IS NOT NULL OR position IS NOT NULL FROM clips WHERE id = ?1",
                             clip_id));
  if (!document || *document != 0) return std::optional<ClipRecord>();
  return get_clip(db, clip_id);
}

Result<std::vector<ClipRecord>> list_bar_clips(LibraryDb& db, int64_t bar_clip_id) {
  return collect_clips(db, "WHERE c.bar_of = ?1 ORDER BY c.bar_position, c.id", bar_clip_id);
}

// Hidden clips are included, since shown is not part of the condition.
Result<std::vector<ClipRecord>> list_unmade_bar_clips(LibraryDb& db) {
  return collect_clips(db, "WHERE c.bar_of IS NOT NULL AND r.status IN ('waiting', 'cutting') ORDER BY c.id");
}

// When the VOD has no whole clip the subquery is null, and an equality with null matches no row,
// so the list is empty.
Result<std::vector<ClipRecord>> list_vod_bar_clips(LibraryDb& db, int64_t vod_id) {
  return collect_clips(
      db, "WHERE c.bar_of = (SELECT id FROM clips WHERE whole_of = ?1) ORDER BY c.bar_position, c.id",
      vod_id);
}

// Start, end and tolerance are flicks, compared with the clip's first piece. The bounds are
// strict: with a tolerance of 10, a difference of 9 matches and 10 doesn't, and a tolerance of 0
// finds nothing. A piece with an open end never matches, because abs of null is null.
Result<std::vector<ClipRecord>> list_vod_bar_clips_near(LibraryDb& db, int64_t vod_id, int64_t start,
                                                        int64_t end, int64_t tolerance) {
  return collect_clips(
      db,
      "WHERE c.bar_of = (SELECT id FROM clips WHERE whole_of = ?1) AND abs(i.start - ?2) < ?4 AND "
      "abs(i.end - ?3) < ?4 ORDER BY c.bar_position, c.id",
      vod_id, start, end, tolerance);
}

// A lighter reading of the same bar in the same order: no titles, render states or lengths, and an
// open end stays empty instead of becoming the duration.
Result<std::vector<BarClipRange>> list_vod_bar_clip_ranges(LibraryDb& db, int64_t vod_id) {
  auto statement = db.conn.prepare_cached(
      "SELECT c.id, i.start, i.end FROM clips c " + std::string(FIRST_PIECE_JOIN) +
      " WHERE c.bar_of = (SELECT id FROM clips WHERE whole_of = ?1) ORDER BY c.bar_position, c.id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  auto ranges = collect_rows(*statement, [](const RowReader& read) -> Result<BarClipRange> {
    BarClipRange range;
    WQ_TRY(range.clip_id, read.int64(0));
    WQ_TRY(range.start, read.int64(1));
    WQ_TRY(range.end, read.optional_int64(2));
    return range;
  });
  statement->reset();
  return ranges;
}

Result<std::optional<int64_t>> whole_clip_of_vod(LibraryDb& db, int64_t vod_id) {
  return db.conn.query_int64("SELECT id FROM clips WHERE whole_of = ?1", vod_id);
}

// The query sorts by position across the whole clip, regardless of parents; order_items_as_tree
// then arranges the rows by tree. Parent, VOD, start and end are optional here, as one row type
// serves groups and pieces.
Result<std::vector<ItemRow>> list_clip_items(LibraryDb& db, int64_t clip_id) {
  auto statement = db.conn.prepare_cached(
      "SELECT id, parent, position, vod_id, start, end, struck, title, origin FROM items WHERE clip_id = ?1 "
      "ORDER BY "
      "position, id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(clip_id));
  WQ_TRY(std::vector<ItemRow> rows, collect_rows(*statement, [&](const RowReader& read) -> Result<ItemRow> {
           ItemRow item;
           WQ_TRY(item.id, read.int64(0));
           WQ_TRY(item.parent, read.optional_int64(1));
           WQ_TRY(item.position, read.int64(2));
           WQ_TRY(item.vod_id, read.optional_int64(3));
           WQ_TRY(item.start, read.optional_int64(4));
           WQ_TRY(item.end, read.optional_int64(5));
           WQ_TRY(const std::string struck, read.text(6));
           item.struck = struck_from_json(struck);
           WQ_TRY(item.title, read.text(7));
           WQ_TRY(item.origin, read.optional_int64(8));
           return item;
         }));
  return order_items_as_tree(std::move(rows));
}

// The id of a group gives none, just like an unknown id, because the query asks for pieces only.
Result<std::optional<PieceRow>> get_piece(LibraryDb& db, int64_t item_id) {
  auto statement = db.conn.prepare_cached("SELECT " + std::string(PIECE_COLUMNS) +
                                          " FROM items WHERE id = ?1 AND kind = 'piece'");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(item_id));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<PieceRow>();
  WQ_TRY(auto piece, piece_from_row(*statement));
  return std::optional<PieceRow>(std::move(piece));
}

// None covers two cases, a VOD that is gone and one whose duration isn't known; callers can't tell
// them apart.
Result<std::optional<double>> vod_duration(LibraryDb& db, int64_t vod_id) {
  auto statement = db.conn.prepare_cached("SELECT duration FROM vods WHERE id = ?1");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<double>();
  return RowReader(*statement).optional_number(0);
}

Result<std::vector<TreePiece>> clip_item_tree(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(const auto items, list_clip_items(db, clip_id));
  // The top-level group of every item inside one.
  std::unordered_map<int64_t, TreePiece::Group> groups;
  // Needs parents to come before their children. Every item inside a group takes over its parent's
  // entry, so with group 1 holding group 2 holding piece 3, both 2 and 3 are filed under group 1.
  for (const ItemRow& item : items) {
    if (!item.parent) {
      if (item.is_group()) groups[item.id] = {item.title, item.id};
    } else if (const auto found = groups.find(*item.parent); found != groups.end()) {
      groups[item.id] = found->second;
    }
  }
  // Every piece of the clip with its VOD's title and length, in one
  // statement: a long edit read them piece by piece, three statements each.
  // The piece's own columns come first and under their own names, as a
  // single piece reads them, and a row is read as it was only when the tree
  // reaches it.
  auto statement = db.conn.prepare_cached(
      "SELECT i.id, i.clip_id, i.vod_id, i.start, i.end, i.struck, i.title, i.origin, v.title AS vod_title, "
      "v.duration AS vod_duration FROM items i LEFT JOIN vods v ON v.id = i.vod_id "
      "WHERE i.clip_id = ?1 AND i.kind = 'piece'");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(clip_id));
  // The two results are stored unopened, so that a duration that can't be read fails the call only
  // if an open-ended piece needs it.
  struct Read {
    Result<PieceRow> piece;
    std::optional<std::string> vod_title;
    Result<std::optional<double>> vod_duration;
  };
  std::unordered_map<int64_t, Read> by_id;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    const RowReader read(*statement);
    by_id.emplace(
        sqlite3_column_int64(statement->handle(), 0),
        Read{piece_from_row(*statement), statement->column_optional_text(8), read.optional_number(9)});
  }
  statement->reset();

  std::vector<TreePiece> pieces;
  // The items give the order and the map gives the content, so the result follows the tree and not
  // the order of the second query.
  for (const ItemRow& item : items) {
    if (item.is_group()) continue;
    const auto found = by_id.find(item.id);
    // An item that is no group but wasn't found by the query for pieces is passed over.
    if (found == by_id.end()) continue;
    if (!found->second.piece) return fail(found->second.piece.error());
    const PieceRow& piece = *found->second.piece;
    double end = 0;
    if (piece.end) {
      end = seconds_from_flicks(*piece.end);
    } else {
      if (!found->second.vod_duration) return fail(found->second.vod_duration.error());
      end = found->second.vod_duration->value_or(0.0);
    }
    TreePiece tree_piece;
    tree_piece.title = piece.title;
    tree_piece.struck = struck_in_seconds(piece.struck);
    // The left join keeps a piece whose VOD row is missing; its title then reads as empty text.
    tree_piece.vod_title = found->second.vod_title.value_or("");
    if (const auto group = groups.find(item.id); group != groups.end()) tree_piece.group = group->second;
    tree_piece.item_id = piece.id;
    tree_piece.clip_id = piece.clip_id;
    tree_piece.vod_id = piece.vod_id;
    tree_piece.start = seconds_from_flicks(piece.start);
    tree_piece.end = end;
    pieces.push_back(std::move(tree_piece));
  }
  return pieces;
}

static Result<std::vector<PieceRow>> collect_piece_rows(sql::Statement& statement) {
  return collect_rows(statement, [&](const RowReader&) { return piece_from_row(statement); });
}

// Leaves out the VOD's whole clip and the clips on its bar, so what remains are the uses by other
// clips. Ordering by clip keeps each clip's pieces together.
Result<std::vector<PieceRow>> pieces_used_elsewhere(LibraryDb& db, int64_t vod_id) {
  auto statement =
      db.conn.prepare_cached("SELECT " + std::string(PIECE_COLUMNS) +
                             " FROM items WHERE kind = 'piece' AND vod_id = ?1 AND clip_id NOT IN (SELECT id "
                             "FROM clips WHERE whole_of = ?1 "
                             "OR bar_of IN (SELECT id FROM clips WHERE whole_of = ?1)) ORDER BY clip_id, id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  return collect_piece_rows(*statement);
}

// An edit is told by having a position and no whole_of. The rows come in no promised order, so a
// caller can't rely on one.
Result<std::vector<PieceRow>> edit_pieces(LibraryDb& db) {
  auto statement = db.conn.prepare_cached(
      "SELECT " + std::string(PIECE_COLUMNS) +
      " FROM items WHERE kind = 'piece'\n"
      "  AND clip_id IN (SELECT id FROM clips WHERE position IS NOT NULL AND whole_of IS NULL)");
  if (!statement) return fail(std::move(statement.error()));
  return collect_piece_rows(*statement);
}

Result<std::vector<MarkRow>> list_clip_marks(LibraryDb& db, int64_t clip_id) {
  return collect_marks<MarkRow>(db, "clip_id = ?1", clip_id, [](int64_t at) { return at; });
}

Result<std::vector<VodMarkRow>> list_vod_marks(LibraryDb& db, int64_t vod_id) {
  return collect_marks<VodMarkRow>(db, "clip_id = (SELECT id FROM clips WHERE whole_of = ?1)", vod_id,
                                   [](int64_t at) { return seconds_from_flicks(at); });
}

std::optional<std::filesystem::path> render_file_of_row(const LibraryPaths& paths, int64_t clip_id,
                                                        const std::optional<std::string>& file_ext,
                                                        std::optional<int64_t> make,
                                                        const std::optional<std::string>& file_path) {
  // An extension that is missing or not usable falls through to the stored path.
  if (const auto extension = file_ext ? usable_extension(*file_ext) : std::nullopt)
    return render_file_path(paths.root, clip_id, make, *extension);
  if (!file_path) return std::nullopt;
  const std::filesystem::path stored(*file_path);
  // A path inside the videos folder is taken as it stands. From any other path only the extension
  // is used: for clip 7, a stored path ending in .mp4 elsewhere leads to the place
  // render_file_path gives clip 7 under the present root, with no make number.
  if (paths.videos_dir && folder_contains(stored, *paths.videos_dir)) return stored;
  const std::string file_name = stored.filename().string();
  // A path that ends in a separator has no file name and so no extension to go by.
  if (file_name.empty()) return std::nullopt;
  const auto extension = file_extension_of(file_name);
  if (!extension) return std::nullopt;
  const auto usable = usable_extension(*extension);
  if (!usable) return std::nullopt;
  return render_file_path(paths.root, clip_id, std::nullopt, *usable);
}

std::vector<std::string> parse_people_list(const std::optional<std::string>& text) {
  if (!text) return {};
  // With exceptions switched off, text that isn't JSON gives a discarded value, which is no array
  // and so ends as an empty list.
  const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  if (!value.is_array()) return {};
  std::vector<std::string> people;
  for (const nlohmann::json& name : value) {
    // One entry that isn't text empties the whole list: ["A", 3] gives nobody, not just A.
    if (!name.is_string()) return {};
    people.push_back(name.get<std::string>());
  }
  return people;
}

}  // namespace wq
