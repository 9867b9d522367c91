/*
 * Decides whether a clip's rendered file still matches the clip as it stands, and records render
 * outcomes in the renders table. A clip's content is boiled down to one JSON text of kept VOD
 * ranges, title and chapters. That text can be stored with the render, and loading a record builds
 * a fresh one and compares the two. A file that does not fit the export settings counts as
 * outdated before any text is compared. Listing collects the ids first and then loads each edit
 * the same way as a single load.
 */
#include "core/clips/edit_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/json_text.h"
#include "core/clips/clip_content.h"
#include "core/clips/edit_timeline.h"
#include "core/clips/render_make.h"
#include "core/clips/render_rows.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

bool is_mov_family(ClipCodec codec) {
  return codec == ClipCodec::dnxhr || codec == ClipCodec::prores;
}

std::string lower_extension(const std::filesystem::path& file) {
  // Lowers A to Z only, so the result does not depend on the locale: "1-1.MOV" gives "mov", and a
  // name without an extension gives an empty text.
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// One [vod, start, end] triple per kept range in play order, so a struck part splits a piece into
// two triples and moving a piece changes the text. VOD 7 from 0 to 10 s with 2 to 3 s struck gives
// [[7,0,2000000],[7,3000000,10000000]].
std::string ranges_json(const std::vector<TreePiece>& pieces) {
  std::string text = "[";
  for (const TreePiece& piece : pieces)
    for (const auto& [u, v] : piece_kept_ranges(piece)) {
      if (text.size() > 1) text += ',';
      text += "[" + std::to_string(piece.vod_id) + "," + std::to_string(microseconds_from_seconds(u)) + "," +
              std::to_string(microseconds_from_seconds(v)) + "]";
    }
  return text + "]";
}

}  // namespace

int64_t microseconds_from_seconds(double seconds) {
  // NaN has to go first: it fails both range tests below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(seconds)) return 0;
  const double micro = std::round(seconds * 1'000'000.0);
  // As a double this literal is 2^63, one more than the largest int64, so equality must clamp too.
  if (micro >= 9.223372036854775807e18) return std::numeric_limits<int64_t>::max();
  if (micro <= -9.223372036854775808e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(micro);
}

Result<std::string> made_of_json(LibraryDb& db, int64_t clip_id, std::string_view title,
                                 const std::vector<TreePiece>& pieces) {
  const std::string ranges = ranges_json(pieces);
  WQ_TRY(const auto bar, is_bar_clip(db, clip_id));
  // The short form leaves out title and chapters, so renaming or marking such a clip does not
  // outdate its render. Its null can never equal the chapter array of the full form, so a clip
  // that changes form, for instance by getting a struck part, always changes its text.
  if (bar.value_or(false) && pieces.size() == 1 && pieces.front().struck.empty() && !pieces.front().group)
    return "[\"\"," + ranges + ",null]";
  WQ_TRY(const auto chapters, edit_chapters(db, clip_id, pieces));
  std::string text = "[";
  append_json_string(text, title);
  text += "," + ranges + ",[";
  for (size_t i = 0; i < chapters.size(); ++i) {
    if (i) text += ',';
    text += "[" + std::to_string(microseconds_from_seconds(chapters[i].start)) + ",";
    append_json_string(text, chapters[i].title);
    text += "]";
  }
  return text + "]]";
}

Result<std::string> clip_made_of(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(const auto title, clip_title(db, clip_id));
  // A missing title means the clip row is gone; an empty title is still a title and passes.
  if (!title) return fail("That clip is gone.");
  WQ_TRY(const auto pieces, clip_item_tree(db, clip_id));
  return made_of_json(db, clip_id, *title, pieces);
}

Result<std::vector<Chapter>> edit_chapters(LibraryDb& db, int64_t clip_id,
                                           const std::vector<TreePiece>& pieces) {
  WQ_TRY(const auto marks, list_clip_marks(db, clip_id));
  std::vector<Chapter> chapters;
  // The placed marks come sorted by edit time, so the numbering below follows the timeline and not
  // the order in which marks were added.
  for (const MarkRecord& placed : place_marks_on_edit(pieces, marks)) {
    if (placed.kind != "chapter") continue;
    // The number counts the titled chapters before it as well: after "Intro", a chapter without
    // text becomes "Chapter 2". A text that is present but empty stays empty.
    chapters.push_back(
        {placed.start, placed.text.value_or("Chapter " + std::to_string(chapters.size() + 1))});
  }
  return chapters;
}

// The text should describe the content that went into the file, since loading compares it
// character for character with a fresh one.
Result<void> set_render_made_of(LibraryDb& db, int64_t clip_id, std::string_view made_of) {
  return db.conn.run("UPDATE renders SET made_of = ?2 WHERE clip_id = ?1", clip_id, made_of);
}

Result<void> set_render_status(LibraryDb& db, int64_t clip_id, RenderStatus status,
                               const std::optional<std::filesystem::path>& file,
                               const std::optional<std::string>& error, std::optional<int64_t> revision) {
  std::optional<std::string> extension, file_text;
  std::optional<int64_t> make;
  if (file) {
    // The file name is parsed before the update, so a refused file returns here with the row
    // untouched.
    WQ_TRY(auto parsed, parse_render_make(db.paths.root, clip_id, *file));
    extension = std::move(parsed.first);
    make = parsed.second;
    file_text = path_text(*file);
  }
  // A null extension, path or revision keeps the stored value, while the error is overwritten even
  // with null. The make depends on ?3 and not on its own null, so a new file replaces the old make
  // even when its name yields none.
  return db.conn.run(
      "UPDATE renders SET status = ?2, file_ext = coalesce(?3, file_ext), file_path = coalesce(?6, "
      "file_path),\n"
      "error = ?4, revision = coalesce(?5, revision), make = CASE WHEN ?3 IS NULL THEN make ELSE ?7 END\n"
      "WHERE clip_id = ?1",
      clip_id, render_status_name(status), extension, error, revision, file_text, make);
}

Result<bool> reset_handed_out(LibraryDb& db, int64_t clip_id, bool reset) {
  // Read before the reset, which would otherwise make the answer no.
  WQ_TRY(const bool handed_out, render_was_handed_out(db, clip_id));
  if (reset) WQ_CHECK(reset_render_handed_out(db, clip_id));
  return handed_out;
}

bool render_matches_settings(const std::filesystem::path& file, const std::optional<ClipEncoding>& recorded,
                             const ClipEncoding& current) {
  const std::string extension = lower_extension(file);
  const bool mov = extension == "mov" || extension == "wav";
  if (mov != is_mov_family(current.codec)) return false;
  // For sound files only the family counts; a change of video codec within the family, or of
  // quality, does not outdate them.
  if (extension == "m4a" || extension == "wav") return true;
  // Without a recorded encoding, a mov counts as DNxHR proxy and anything else as H.264 standard,
  // including a name without an extension.
  const ClipEncoding made = recorded ? *recorded
                            : mov    ? ClipEncoding{ClipCodec::dnxhr, ClipQuality::proxy}
                                     : ClipEncoding{ClipCodec::h264, ClipQuality::standard};
  return made == current;
}

namespace {

// The record; its pieces read here unless `given`.
Result<std::optional<EditRecord>> load_edit_state_with(LibraryDb& db, int64_t clip_id,
                                                       const ClipEncoding& current,
                                                       const std::vector<TreePiece>* given) {
  // The inner join yields no row when either the clip or its render row is missing, and the caller
  // then gets none, not an error.
  auto statement = db.conn.prepare_cached(
      "SELECT c.title, r.status, r.file_ext, r.error, c.revision, r.revision,\n"
      "c.bar_of, (SELECT whole_of FROM clips o WHERE o.id = c.bar_of), r.made_of, r.file_path,\n"
      "r.encoding, r.make\n"
      "FROM clips c JOIN renders r ON r.clip_id = c.id WHERE c.id = ?1");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(clip_id));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<EditRecord>();
  const RowReader read(*statement);
  EditRecord record;
  record.id = clip_id;
  WQ_TRY(record.title, read.text(0));
  WQ_TRY(const std::string status, read.text(1));
  WQ_TRY(const auto file_ext, read.optional_text(2));
  WQ_TRY(record.error, read.optional_text(3));
  WQ_TRY(record.revision, read.int64(4));
  WQ_TRY(const auto render_revision, read.optional_int64(5));
  WQ_TRY(const auto bar_of, read.optional_int64(6));
  WQ_TRY(const auto bar_vod, read.optional_int64(7));
  WQ_TRY(const auto made_of, read.optional_text(8));
  WQ_TRY(const auto file_path, read.optional_text(9));
  WQ_TRY(const auto encoding, read.optional_text(10));
  WQ_TRY(const auto make, read.optional_int64(11));
  // The columns have been read by now; the reset ends this row before further queries run on the
  // same connection.
  statement->reset();

  record.status = parse_render_status(status);
  // bar_vod is looked up through bar_of, so both are set for a snippet of a whole VOD. Testing
  // bar_of first would label it a snippet of an edit.
  if (bar_vod)
    record.snippet_of = ClipBar{ClipBar::Kind::vod, *bar_vod};
  else if (bar_of)
    record.snippet_of = ClipBar{ClipBar::Kind::edit, *bar_of};
  record.file_path = render_file_of_row(db.paths, clip_id, file_ext, make, file_path);
  record.encoding = read_render_encoding(encoding);
  std::vector<TreePiece> read_here;
  if (!given) {
    WQ_TRY(read_here, clip_item_tree(db, clip_id));
  }
  const std::vector<TreePiece>& pieces = given ? *given : read_here;

  if (record.file_path && !render_matches_settings(*record.file_path, record.encoding, current)) {
    record.current = false;
  } else if (!made_of) {
    // With no stored text the revisions decide. A render row without a revision never equals the
    // clip's, so it is not current.
    record.current = render_revision == record.revision;
  } else {
    WQ_TRY(const std::string now, made_of_json(db, clip_id, record.title, pieces));
    record.current = now == *made_of;
  }

  record.pieces = static_cast<int64_t>(pieces.size());
  for (const TreePiece& piece : pieces) {
    for (const auto& [u, v] : piece_kept_ranges(piece)) {
      record.ranges.push_back({piece.vod_id, u, v});
      record.length += v - u;
    }
    // Added per piece, outside the range loop, so a piece that is struck entirely still names its
    // VOD.
    record.vod_ids.push_back(piece.vod_id);
  }
  // unique drops only neighbouring duplicates, hence the sort; pieces from VODs 5, 2, 5 give 2, 5,
  // not play order.
  std::sort(record.vod_ids.begin(), record.vod_ids.end());
  record.vod_ids.erase(std::unique(record.vod_ids.begin(), record.vod_ids.end()), record.vod_ids.end());
  return std::optional<EditRecord>(std::move(record));
}

}  // namespace

Result<std::optional<EditRecord>> load_edit_state(LibraryDb& db, int64_t clip_id,
                                                  const ClipEncoding& current) {
  return load_edit_state_with(db, clip_id, current, nullptr);
}

Result<std::optional<EditRecord>> load_edit_state(LibraryDb& db, int64_t clip_id, const ClipEncoding& current,
                                                  const std::vector<TreePiece>& pieces) {
  return load_edit_state_with(db, clip_id, current, &pieces);
}

Result<std::vector<EditRecord>> list_edit_states(LibraryDb& db, const ClipEncoding& current) {
  auto statement = db.conn.prepare_cached(
      "SELECT id FROM clips WHERE position IS NOT NULL AND whole_of IS NULL ORDER BY position, id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_TRY(const auto ids, collect_rows(*statement, [](const RowReader& read) { return read.int64(0); }));
  statement->reset();
  std::vector<EditRecord> edits;
  for (const int64_t id : ids) {
    WQ_TRY(auto edit, load_edit_state(db, id, current));
    // A clip without a render row loads as none and is left out of the list.
    if (edit) edits.push_back(std::move(*edit));
  }
  return edits;
}

}  // namespace wq
