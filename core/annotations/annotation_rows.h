#pragma once
// A VOD's row of `vod_annotations`: the stored cast, activity, other points
// of view and context tags of its last imported annotations file, with the
// file's `produced` value and the time of the import. Callers hold the lock
// that guards the connection; writing belongs in the import's transaction.

#include <cstdint>
#include <optional>
#include <string>

#include "core/annotations/annotation_records.h"
#include "core/annotations/stored_annotations.h"
#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

// The row's texts, made by the writers of stored_annotations.h.
struct VodAnnotationsRow {
  std::string cast_members;
  std::string activity;
  std::optional<std::string> produced;
  std::int64_t imported_at = 0;  // whole Unix seconds
  std::string povs;
  std::string contexts;
};

// The row for a parsed file, imported now.
VodAnnotationsRow vod_annotations_row(const AnnotationsFile& file);

// Writes the VOD's row, replacing the one it had whole.
Result<void> write_vod_annotations(LibraryDb& db, std::int64_t vod_id, const VodAnnotationsRow& row);

// The VOD's stored annotations; none when it has no row (never imported, or
// no such VOD). A stored text that doesn't read fails the whole read.
Result<std::optional<VodAnnotations>> read_annotations(LibraryDb& db, std::int64_t vod_id);

}  // namespace wq
