/*
 * Brings the file paths recorded in the database in line with where this library keeps its files
 * now. Temporary leftovers are deleted first; then, kind by kind, the rows are read, RowSettler
 * decides on each and does the file work, and apply writes the result. A file moves before its row
 * changes, so after a run cut off in between the next can find the file at its place. A failing
 * row is printed to stderr and counted while the rest go on; a failed read ends the run.
 */
#include "core/library_files/settle_files.h"

#include <cstdio>
#include <functional>
#include <system_error>
#include <vector>

#include "core/base/file_facts.h"
#include "core/library_files/media_types.h"
#include "core/store/row_reader.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

enum class KindId { audio, kept_video, received, section, render };

// One kind of recorded file: its rows, its folder and its current place.
struct SettleKind {
  KindId id;
  const char* what;
  const char* noun;
  // Gives the owner's id, a second value, the path and the extension, in this order; update_sql
  // takes the id as ?1, the extension as ?2 and the path as ?3.
  const char* select_sql;
  const char* update_sql;
  fs::path (*folder)(const fs::path& root);
  // The place for the owner id, the second value of the row and an extension.
  fs::path (*place)(const fs::path& root, std::int64_t owner, std::int64_t second, const std::string& ext);
  bool is_render;  // a clip's file, which may also lie in the Videos folder
};

fs::path with_ext(fs::path path, const std::string& ext) {
  // Appended, not replaced: a stem such as "42.s7" has a dot of its own, and replace_extension
  // would turn it into "42.m4a" instead of "42.s7.m4a".
  path += ".";
  path += ext;
  return path;
}

// The order matters: audio rows are compared with the VOD's source_path and media_path, which the
// next two kinds may rewrite. Settled after them, an audio_path equal to the old media_path would
// no longer match.
const SettleKind kKinds[] = {
    {KindId::audio, "audio", "VOD",
     "SELECT id, id, audio_path, audio_ext FROM vods WHERE audio_path IS NOT NULL OR audio_ext IS NOT NULL",
     "UPDATE vods SET audio_ext = ?2, audio_path = ?3 WHERE id = ?1", work_dir,
     [](const fs::path& root, std::int64_t id, std::int64_t, const std::string& ext) {
       return with_ext(work_path_for(root, id), ext);
     },
     false},
    {KindId::kept_video, "kept video", "VOD",
     "SELECT id, id, media_path, video_ext FROM vods WHERE media_path IS NOT NULL OR video_ext IS NOT NULL",
     "UPDATE vods SET video_ext = ?2, media_path = ?3 WHERE id = ?1", media_dir,
     [](const fs::path& root, std::int64_t id, std::int64_t, const std::string& ext) {
       return with_ext(media_path_for(root, id), ext);
     },
     false},
    {KindId::received, "received file", "VOD",
     "SELECT id, id, source_path, received_ext FROM vods WHERE source_path IS NOT NULL OR received_ext IS "
     "NOT NULL",
     "UPDATE vods SET received_ext = ?2, source_path = ?3 WHERE id = ?1", received_dir,
     [](const fs::path& root, std::int64_t id, std::int64_t, const std::string& ext) {
       return received_file_path(root, id, ext);
     },
     false},
    {KindId::section, "section", "Section",
     "SELECT id, vod_id, audio, audio_ext FROM stretches WHERE audio IS NOT NULL OR audio_ext IS NOT NULL",
     "UPDATE stretches SET audio_ext = ?2, audio = ?3 WHERE id = ?1", work_dir,
     [](const fs::path& root, std::int64_t stretch, std::int64_t vod, const std::string& ext) {
       return with_ext(stretch_audio_path(root, vod, stretch), ext);
     },
     false},
    {KindId::render, "file", "Clip",
     "SELECT clip_id, coalesce(make, 0), file_path, file_ext FROM renders "
     "WHERE file_path IS NOT NULL OR file_ext IS NOT NULL",
     "UPDATE renders SET file_ext = ?2, file_path = ?3 WHERE clip_id = ?1", clips_dir,
     [](const fs::path& root, std::int64_t clip, std::int64_t make, const std::string& ext) {
       return render_file_path(root, clip, make, ext);
     },
     true},
};

struct SettleRow {
  std::int64_t owner = 0;
  std::int64_t second = 0;
  std::optional<std::string> path;
  std::optional<std::string> ext;
};

// What becomes of one row. `keep` points the row at `kept` (the file where it
// lies) with no extension.
struct Outcome {
  // `record` writes the extension and the new path, `clear` empties both, `keep` empties the
  // extension and may set the path. `nothing` and `skip` leave the row alone.
  enum Kind { nothing, skip, record, clear, keep, failed } kind = nothing;
  std::string ext;
  fs::path place;
  fs::path kept;
  Error error;  // for `failed`, or a conflict reported beside a `keep`
};

Outcome just(Outcome::Kind kind) {
  Outcome outcome;
  outcome.kind = kind;
  return outcome;
}
Outcome recorded_at(const std::string& ext, const fs::path& place) {
  Outcome outcome = just(Outcome::record);
  outcome.ext = ext;
  outcome.place = place;
  return outcome;
}
Outcome kept_at(const fs::path& file) {
  Outcome outcome = just(Outcome::keep);
  outcome.kept = file;
  return outcome;
}
Outcome failed(Error error) {
  Outcome outcome = just(Outcome::failed);
  outcome.error = std::move(error);
  return outcome;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return a.compare(b) == 0;
}

class RowSettler {
 public:
  RowSettler(sql::Connection& conn, const LibraryPaths& paths, FileOps& ops)
      : conn_(conn), paths_(paths), ops_(ops) {}

  // Decides on one row and does its file work, without writing to the database. p is the recorded
  // path, n the place the file should have, a the same file name in this library's folder, and s
  // whichever of p and a is found first.
  Outcome settle(const SettleKind& kind, const SettleRow& row) {
    const fs::path& root = paths_.root;
    std::optional<std::string> e = row.ext ? usable_extension(*row.ext) : std::nullopt;
    if (!row.path) return just(e ? Outcome::clear : Outcome::nothing);
    const std::string& text = *row.path;
    // A row already in order ends here on a text comparison; whether the file exists isn't
    // checked.
    if (e && text == path_text(kind.place(root, row.owner, row.second, *e))) return just(Outcome::nothing);
    fs::path p = text;

    if (kind.id == KindId::audio) {
      auto stmt = conn_.prepare_cached("SELECT source_path, media_path FROM vods WHERE id = ?1");
      if (!stmt) return failed(std::move(stmt.error()));
      if (auto bound = stmt->bind(1, row.owner); !bound) return failed(std::move(bound.error()));
      auto found = stmt->step();
      if (!found) return failed(std::move(found.error()));
      // Audio read straight from the VOD's own file: the row lets go, the file stays.
      if (*found && (stmt->column_optional_text(0) == text || stmt->column_optional_text(1) == text))
        return just(Outcome::clear);
    }
    if (kind.id == KindId::received && !received_file_to_take(p)) return just(Outcome::skip);

    std::string file_name = p.filename().string();
    auto found_ext = file_extension_of(file_name);
    std::optional<std::string> x = found_ext ? usable_extension(*found_ext) : std::nullopt;
    if (!x) return no_file(kind);
    // The extension comes from the recorded file name, not from the row's own column.
    fs::path n = kind.place(root, row.owner, row.second, *x);
    fs::path folder = kind.folder(root);
    bool in_root = path_within(p, root);
    bool inside = in_root || (kind.is_render && paths_.videos_dir && path_within(p, *paths_.videos_dir));
    std::optional<fs::path> a;
    if (p.has_filename()) {
      // Covers a library that now lies elsewhere: "/old/media/Talk.mp4" is out of reach, but
      // "Talk.mp4" lies in this root's media folder. A candidate equal to n is left out, as n is
      // checked on its own.
      fs::path candidate = folder / p.filename();
      if (!same_path(candidate, n) && path_within(candidate, root)) a = candidate;
    }
    std::optional<fs::path> s;
    if (inside && is_existing_file(p))
      s = p;
    else if (a && is_existing_file(*a))
      s = *a;

    if (!s) {
      // The file may already be at its place when an earlier run moved it but didn't get to write
      // the row.
      if (is_existing_file(n)) return recorded_at(*x, n);
      if (inside) return no_file(kind);
      if (kind.is_render)
        if (auto made = ops_.create_directories(clips_dir(root)); !made)
          return failed(std::move(made.error()));
      // The path lies outside the library, so its file is neither moved nor required to exist;
      // only the extension is dropped.
      return kept_at(p);
    }

    auto at_place = file_facts(n);
    if (at_place && !at_place->is_directory) {
      auto source = file_facts(*s);
      // Both names can be one file, by the same path or by a hard link from an earlier run; then
      // only the row needs writing.
      if (source && at_place->same_file_as(*source)) return recorded_at(*x, n);
      // Something else already lies at the place. Neither file is ours to
      // throw away, so the row points at its file where it is and the
      // conflict is reported; the next start looks again.
      Outcome kept = kept_at(*s);
      kept.error = Error(path_text(n) + " is taken by another file");
      return kept;
    }
    if (auto made = ops_.create_directories(n.parent_path()); !made) return failed(std::move(made.error()));

    if (same_path(*s, p) && !in_root) {
      // A rendered file in the Videos folder stays there; its place gets a
      // second name for it, made under a temporary name first.
      fs::path temporary = n;
      // With n ending in "7.mp4" this ends in "7.settling", the extension delete_settling_files
      // looks for at the next run.
      temporary.replace_extension("settling");
      (void)ops_.remove_file(temporary);
      // A hard link can't cross file systems, so with the Videos folder on another one the row
      // keeps pointing at the file there.
      if (!ops_.hard_link(*s, temporary)) {
        if (kind.is_render)
          if (auto made = ops_.create_directories(clips_dir(root)); !made)
            return failed(std::move(made.error()));
        return kept_at(p);
      }
      if (auto moved = ops_.rename_no_replace(temporary, n); !moved) {
        (void)ops_.remove_file(temporary);
        return failed(std::move(moved.error()));
      }
      return recorded_at(*x, n);
    }
    if (auto moved = ops_.rename_no_replace(*s, n); !moved) return failed(std::move(moved.error()));
    return recorded_at(*x, n);
  }

 private:
  // A received file is the library's own only in this library's received
  // folder, or in a received folder of another library whose file turns up
  // here under the same name.
  bool received_file_to_take(const fs::path& p) {
    // For example, "/old/media/received/6.mkv" is taken when nothing lies there any more and this
    // library's received folder has a "6.mkv". While the old file still exists, the row is
    // skipped.
    fs::path received = received_dir(paths_.root);
    if (path_within(p, received)) return true;
    fs::path parent = p.parent_path();
    return parent.filename() == "received" && parent.parent_path().filename() == "media" &&
           !is_existing_file(p) && p.has_filename() && is_existing_file(received / p.filename());
  }

  Outcome no_file(const SettleKind& kind) {
    // A missing file clears the row, except for a render: there the path stays and only the
    // extension goes, by a `keep` that names no file.
    if (!kind.is_render) return just(Outcome::clear);
    if (auto made = ops_.create_directories(clips_dir(paths_.root)); !made)
      return failed(std::move(made.error()));
    return just(Outcome::keep);
  }

  sql::Connection& conn_;
  const LibraryPaths& paths_;
  FileOps& ops_;
};

void write_row_failure(const SettleKind& kind, std::int64_t owner, const Error& error) {
  std::string line = std::string(kind.noun) + " " + std::to_string(owner) + "'s " + kind.what +
                     ": not moved to where it goes now: " + error.text() + "\n";
  std::fputs(line.c_str(), stderr);
}

Result<std::vector<SettleRow>> read_rows(sql::Connection& conn, const SettleKind& kind) {
  auto stmt = conn.prepare(kind.select_sql);
  if (!stmt) return fail(std::move(stmt.error()));
  // The rows are collected before the first update, so no row is changed while the query is still
  // running.
  return collect_rows(*stmt, [&](const RowReader&) -> Result<SettleRow> {
    return SettleRow{stmt->column_int64(0), stmt->column_int64(1), stmt->column_optional_text(2),
                     stmt->column_optional_text(3)};
  });
}

// Writes the outcome into the row; false when the row counts as failed.
bool apply(sql::Connection& conn, const SettleKind& kind, const SettleRow& row, const Outcome& outcome) {
  // Starts out as success, which stands when a `keep` has nothing to change.
  Result<void> written;
  switch (outcome.kind) {
    case Outcome::nothing:
    case Outcome::skip:
      return true;
    case Outcome::failed:
      write_row_failure(kind, row.owner, outcome.error);
      return false;
    case Outcome::record:
      written = conn.run(kind.update_sql, row.owner, outcome.ext, path_text(outcome.place));
      break;
    case Outcome::clear:
      written = conn.run(kind.update_sql, row.owner, nullptr, nullptr);
      break;
    case Outcome::keep: {
      // A keep with no file named leaves the row's path as it is.
      std::string kept = outcome.kept.empty() ? row.path.value_or("") : path_text(outcome.kept);
      // Skips the write when the row has no extension and its path stays the same, so a kept row
      // isn't rewritten at each start.
      if (row.ext || (row.path && kept != *row.path))
        written = conn.run(kind.update_sql, row.owner, nullptr, kept);
      break;
    }
  }
  if (!written) {
    write_row_failure(kind, row.owner, written.error());
    return false;
  }
  // A `keep` can carry a conflict: the row is written first, then the conflict is printed and
  // counted as a failure.
  if (!outcome.error.message().empty()) {
    write_row_failure(kind, row.owner, outcome.error);
    return false;
  }
  return true;
}

}  // namespace

void delete_settling_files(const fs::path& root, FileOps& ops) {
  for (const fs::path& folder : {work_dir(root), media_dir(root), received_dir(root), clips_dir(root)}) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      // symlink_status looks at the entry itself, so a link is seen as a link and left alone,
      // wherever it points.
      fs::file_status status = it->symlink_status(type_ec);
      if (type_ec || fs::is_directory(status) || fs::is_symlink(status)) continue;
      std::string name = it->path().filename().string();
      auto dot = name.rfind('.');
      // "7.settling" goes; a bare ".settling" with nothing before the dot stays.
      if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "settling") continue;
      (void)ops.remove_file(it->path());
    }
  }
}

Result<void> settle_library_files(sql::Connection& conn, const LibraryPaths& paths, FileOps& ops) {
  delete_settling_files(paths.root, ops);
  RowSettler settler(conn, paths, ops);
  int failures = 0;
  for (const SettleKind& kind : kKinds) {
    auto rows = read_rows(conn, kind);
    if (!rows) return fail(std::move(rows.error()));
    for (const SettleRow& row : *rows)
      if (!apply(conn, kind, row, settler.settle(kind, row))) ++failures;
  }
  if (failures > 0) return fail(std::to_string(failures) + " not moved, left for the next start");
  return {};
}

Result<void> settle_library_files(LibraryDb& db, FileOps& ops) {
  return settle_library_files(db.conn, db.paths, ops);
}

}  // namespace wq
