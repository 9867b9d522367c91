/*
 * Reads stretch rows into records and transcript lines into their own small struct. The stretch
 * queries share one column list and one row reader, and differ in the WHERE and ORDER BY tail they
 * pass. A row that can't be read makes the whole call fail instead of being skipped.
 */
#include "core/vods/stretch_rows.h"

#include "core/store/row_reader.h"

namespace wq {

// stretch_from_row looks columns up by these names, so a new field needs its name in both places.
constexpr std::string_view STRETCH_COLUMNS =
    "id, vod_id, start, end, status, progress, reached, error, model, audio_ext";

namespace {

Result<StretchRecord> stretch_from_row(const sql::Statement& row, const std::filesystem::path& root) {
  const RowReader read(row);
  StretchRecord stretch;
  WQ_TRY(stretch.id, read.int64("id"));
  WQ_TRY(stretch.vod_id, read.int64("vod_id"));
  WQ_TRY(stretch.start, read.number("start"));
  WQ_TRY(stretch.end, read.optional_number("end"));
  WQ_TRY(const std::string status, read.text("status"));
  stretch.status = parse_status(status);
  WQ_TRY(stretch.progress, read.number("progress"));
  WQ_TRY(stretch.reached, read.optional_number("reached"));
  WQ_TRY(stretch.error, read.optional_text("error"));
  WQ_TRY(stretch.model, read.optional_text("model"));
  WQ_TRY(const auto audio_ext, read.optional_text("audio_ext"));
  // The row gives just the extension; the path is rebuilt from the library root and the two ids.
  // An extension that usable_extension turns down leaves audio_file empty without failing the row.
  if (const auto extension = audio_ext ? usable_extension(*audio_ext) : std::nullopt) {
    std::filesystem::path audio = stretch_audio_path(root, stretch.vod_id, stretch.id);
    // += extends the file name itself, where /= would add a path component.
    audio += "." + *extension;
    stretch.audio_file = path_text(audio);
  }
  return stretch;
}

// `tail` is pasted into the SQL, so pass fixed text with ?1 for the value. Despite its name,
// vod_id is whatever ?1 stands for: get_stretch passes a stretch id.
Result<std::vector<StretchRecord>> collect_stretches(LibraryDb& db, std::string_view tail, int64_t vod_id) {
  auto statement = db.conn.prepare_cached("SELECT " + std::string(STRETCH_COLUMNS) + " FROM stretches " +
                                          std::string(tail));
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  return collect_rows(*statement,
                      [&](const RowReader&) { return stretch_from_row(*statement, db.paths.root); });
}

}  // namespace

Result<std::optional<StretchRecord>> get_stretch(LibraryDb& db, int64_t stretch_id) {
  WQ_TRY(auto found, collect_stretches(db, "WHERE id = ?1", stretch_id));
  if (found.empty()) return std::optional<StretchRecord>();
  return std::optional<StretchRecord>(std::move(found.front()));
}

Result<std::vector<StretchRecord>> list_stretches(LibraryDb& db, int64_t vod_id) {
  return collect_stretches(db, "WHERE vod_id = ?1 ORDER BY start, id", vod_id);
}

Result<std::vector<StretchRecord>> list_open_stretches(LibraryDb& db, int64_t vod_id) {
  // A status text that parse_status doesn't know is listed here too, and reads as error.
  return collect_stretches(db, "WHERE vod_id = ?1 AND status != 'done' ORDER BY id", vod_id);
}

Result<int64_t> insert_done_stretch(LibraryDb& db, int64_t vod_id, double start, std::optional<double> end,
                                    const std::optional<std::string>& model) {
  WQ_CHECK(
      db.conn.run("INSERT INTO stretches (vod_id, start, end, status, progress, model) VALUES (?1, ?2, ?3, "
                  "'done', 1, ?4)",
                  vod_id, start, end, model));
  return db.conn.last_insert_rowid();
}

Result<std::vector<SegmentLine>> read_transcript_lines(LibraryDb& db, int64_t vod_id, double from,
                                                       std::optional<double> to) {
  // A null ?3 switches the upper limit off. A line that began before `from` is left out even if it
  // runs past it.
  auto statement = db.conn.prepare_cached(
      "SELECT start, end, text, speaker FROM segments WHERE vod_id = ?1 AND start >= ?2 AND (?3 IS NULL OR "
      "start < ?3) "
      "ORDER BY start");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id, from, to));
  return collect_rows(*statement, [&](const RowReader& read) -> Result<SegmentLine> {
    SegmentLine line;
    // Read by position, so the order must match the SELECT above.
    WQ_TRY(line.start, read.number(0));
    WQ_TRY(line.end, read.number(1));
    WQ_TRY(line.text, read.text(2));
    WQ_TRY(line.speaker, read.optional_text(3));
    return line;
  });
}

}  // namespace wq
