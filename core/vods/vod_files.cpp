/*
 * Works out where a VOD's media, audio and video lie, and records new audio or video files. The
 * readers build paths from the extension columns and the library root and do not read back the
 * stored full path, except for the user's own source file. The setters share set_vod_file, which
 * accepts a path only if it is the place the readers would build, then writes the extension and
 * the path in one statement.
 */
#include "core/vods/vod_files.h"

#include <array>
#include <utility>

#include "core/library_files/media_types.h"
#include "core/store/paths.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// NULL and an extension that usable_extension turns down give the same empty answer, so the caller
// moves on to its next choice.
std::optional<std::string> usable_column(const sql::Statement& row, int column) {
  if (row.column_is_null(column)) return std::nullopt;
  return usable_extension(row.column_text(column));
}

enum class VodFile { audio, video };

// Leaves both columns NULL when there is no path, since ext and stored_path are filled only after
// the path has passed its checks.
Result<void> set_vod_file(LibraryDb& db, std::int64_t vod_id, std::optional<std::string_view> path,
                          VodFile kind) {
  std::optional<std::string> ext;
  std::optional<std::string> stored_path;
  if (path && kind == VodFile::audio) {
    auto media = vod_media_file(db, vod_id);
    if (!media) return fail(std::move(media.error()));
    // Resetting the path turns the call into a clear. With audio_ext NULL, vod_audio_file falls
    // back to vod_media_file, which names this same file.
    if (*media && **media == *path) path.reset();
  }
  if (path) {
    const std::string file_name = fs::path(std::string(*path)).filename().native();
    auto found = file_extension_of(file_name);
    if (!found) return fail(std::string(*path) + " has no extension");
    ext = std::string(*found);
    // The expected path takes its extension from the given one, so only folder and stem can
    // differ. For VOD 7 and a file ending in .m4a it is the work path for 7 with .m4a added.
    fs::path expected =
        kind == VodFile::audio ? work_path_for(db.paths.root, vod_id) : media_path_for(db.paths.root, vod_id);
    expected += "." + *ext;
    if (path_components(expected) != path_components(fs::path(std::string(*path))))
      return fail(std::string(*path) + " isn't where the library keeps it (" + path_text(expected) + ")");
    stored_path = std::string(*path);
  }
  return db.conn.run(kind == VodFile::audio ? "UPDATE vods SET audio_ext = ?2, audio_path = ?3 WHERE id = ?1"
                                            : "UPDATE vods SET video_ext = ?2, media_path = ?3 WHERE id = ?1",
                     vod_id, ext, stored_path);
}

}  // namespace

Result<std::optional<std::string>> vod_media_file(LibraryDb& db, std::int64_t vod_id) {
  // The columns are read by position below, so their order here must stay in step with the numbers
  // 0, 1 and 2.
  auto row = db.conn.prepare_cached("SELECT source_path, received_ext, video_ext FROM vods WHERE id = ?1");
  if (!row) return fail(std::move(row.error()));
  if (auto bound = row->bind(1, vod_id); !bound) return fail(std::move(bound.error()));
  auto found = row->step();
  if (!found) return fail(std::move(found.error()));
  // An unknown VOD is a success without a file, not an error.
  if (!*found) return std::optional<std::string>();
  if (auto received = usable_column(*row, 1))
    return path_text(received_file_path(db.paths.root, vod_id, *received));
  // The user's own path is returned as stored; whether the file exists is not checked here.
  if (!row->column_is_null(0)) return row->column_text(0);
  if (auto video = usable_column(*row, 2))
    return path_text(media_file_with_ext(db.paths.root, vod_id, *video));
  return std::optional<std::string>();
}

Result<std::optional<std::string>> vod_audio_file(LibraryDb& db, std::int64_t vod_id) {
  auto audio = db.conn.query_text("SELECT audio_ext FROM vods WHERE id = ?1", vod_id);
  if (!audio) return fail(std::move(audio.error()));
  if (*audio)
    if (auto ext = usable_extension(**audio))
      return path_text(work_file_with_ext(db.paths.root, vod_id, *ext));
  // Reached when no usable audio extension is recorded; the audio is then read from the file that
  // is played.
  return vod_media_file(db, vod_id);
}

Result<std::optional<std::string>> vod_video_file(LibraryDb& db, std::int64_t vod_id) {
  auto video = db.conn.query_text("SELECT video_ext FROM vods WHERE id = ?1", vod_id);
  if (!video) return fail(std::move(video.error()));
  if (*video)
    if (auto ext = usable_extension(**video))
      return path_text(media_file_with_ext(db.paths.root, vod_id, *ext));
  return std::optional<std::string>();
}

// Supporting another table takes a new entry and a larger array size. A name not in the list falls
// through the loop to the error at the end.
Result<std::int64_t> count_vod_rows(LibraryDb& db, std::int64_t vod_id, std::string_view table) {
  // The statements are fixed text; the caller's name only picks one.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> counts = {{
      {"segments", "SELECT count(*) FROM segments WHERE vod_id = ?1"},
      {"chat", "SELECT count(*) FROM chat WHERE vod_id = ?1"},
      {"stretches", "SELECT count(*) FROM stretches WHERE vod_id = ?1"},
      {"items", "SELECT count(*) FROM items WHERE vod_id = ?1"},
      {"marks", "SELECT count(*) FROM marks WHERE vod_id = ?1"},
      {"vod_annotations", "SELECT count(*) FROM vod_annotations WHERE vod_id = ?1"},
  }};
  for (const auto& [name, query] : counts) {
    if (name != table) continue;
    auto count = db.conn.query_int64(query, vod_id);
    if (!count) return fail(std::move(count.error()));
    return count->value_or(0);
  }
  return fail("no table of VOD rows is named " + std::string(table));
}

Result<void> set_vod_audio_file(LibraryDb& db, std::int64_t vod_id, std::optional<std::string_view> path) {
  return set_vod_file(db, vod_id, path, VodFile::audio);
}

Result<void> set_vod_video_file(LibraryDb& db, std::int64_t vod_id, std::optional<std::string_view> path) {
  return set_vod_file(db, vod_id, path, VodFile::video);
}

}  // namespace wq
