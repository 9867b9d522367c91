#pragma once
// A clip's or edit's render state: the fingerprint of what a render is made
// of (made_of), the chapters of a rendered file, recording render outcomes,
// whether a render file fits the export settings, and the clip or edit with
// its render state as the front end receives it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_encoding.h"
#include "core/clips/clip_record.h"
#include "core/clips/clip_rows.h"
#include "core/store/library_db.h"

namespace wq {

struct EditRange {
  int64_t vod_id = 0;
  double start = 0;
  double end = 0;
  bool operator==(const EditRange&) const = default;
};

// Fields in the order the front end's record writes them.
struct EditRecord {
  int64_t id = 0;
  std::string title;
  RenderStatus status = RenderStatus::waiting;
  std::optional<std::filesystem::path> file_path;
  std::optional<std::string> error;
  int64_t revision = 0;
  bool current = false;
  std::optional<ClipEncoding> encoding;
  int64_t pieces = 0;
  double length = 0;
  std::vector<int64_t> vod_ids;
  std::vector<EditRange> ranges;
  std::optional<ClipBar> snippet_of;
};

struct Chapter {
  double start = 0;  // edit seconds
  std::string title;
  bool operator==(const Chapter&) const = default;
};

// Compact JSON of the VOD ranges (microseconds) and, unless the clip is a bar
// clip of one plain piece, its title and chapters. Equal texts: same content.
Result<std::string> made_of_json(LibraryDb& db, int64_t clip_id, std::string_view title,
                                 const std::vector<TreePiece>& pieces);
// The same of the clip as it is now.
Result<std::string> clip_made_of(LibraryDb& db, int64_t clip_id);
// The clip's chapter marks on its timeline; one without text is "Chapter {n}".
Result<std::vector<Chapter>> edit_chapters(LibraryDb& db, int64_t clip_id,
                                           const std::vector<TreePiece>& pieces);

Result<void> set_render_made_of(LibraryDb& db, int64_t clip_id, std::string_view made_of);
// Records a render outcome. The error is always replaced; a file (which must
// be one of the clip's render names) sets extension, path and make together;
// a revision is recorded only when given.
Result<void> set_render_status(LibraryDb& db, int64_t clip_id, RenderStatus status,
                               const std::optional<std::filesystem::path>& file,
                               const std::optional<std::string>& error, std::optional<int64_t> revision);
// Whether the render had been handed out, reset to not when asked.
Result<bool> reset_handed_out(LibraryDb& db, int64_t clip_id, bool reset);
// Whether a render file made with `recorded` (none: its family's default) is
// what the current export settings would make.
bool render_matches_settings(const std::filesystem::path& file, const std::optional<ClipEncoding>& recorded,
                             const ClipEncoding& current);

// None when the clip or its render row is gone.
Result<std::optional<EditRecord>> load_edit_state(LibraryDb& db, int64_t clip_id,
                                                  const ClipEncoding& current);
// The same with the clip's pieces (`clip_item_tree`) read by the caller.
Result<std::optional<EditRecord>> load_edit_state(LibraryDb& db, int64_t clip_id, const ClipEncoding& current,
                                                  const std::vector<TreePiece>& pieces);
// Every edit in library order.
Result<std::vector<EditRecord>> list_edit_states(LibraryDb& db, const ClipEncoding& current);

// Seconds as whole microseconds: halves away from zero, saturating, NaN 0.
int64_t microseconds_from_seconds(double seconds);

}  // namespace wq
