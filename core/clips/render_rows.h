#pragma once
// A clip's render row: recording the outcome of a cut only while the clip
// still covers the cut range, the encoding, the next make's file, and how far
// the render file went out to the user. Nothing here starts a transaction;
// callers hold the lock that guards the connection.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/clips/clip_encoding.h"
#include "core/store/library_db.h"

namespace wq {

Result<void> set_render_encoding(LibraryDb& db, int64_t clip_id, const std::optional<ClipEncoding>& encoding);
// Raises the handed-out level to at least 1 (a file went out from the clip's folder).
Result<void> mark_render_handed_out(LibraryDb& db, int64_t clip_id);
// Level 2: the render file itself went out.
Result<void> hand_out_render(LibraryDb& db, int64_t clip_id);
Result<void> reset_render_handed_out(LibraryDb& db, int64_t clip_id);
// Level not 0 (false without a row).
Result<bool> render_was_handed_out(LibraryDb& db, int64_t clip_id);
// Level exactly 2 (false without a row).
Result<bool> render_handed_out_level(LibraryDb& db, int64_t clip_id);
// clips/<clip id>-<next make>.<extension>; the next make is the stored one + 1,
// or 1. Writes nothing.
Result<std::filesystem::path> render_make(LibraryDb& db, int64_t clip_id, std::string_view extension);
// Records status, error and (with a file) the file of a cut from start to end
// seconds, only while a top-level item of the clip still spans exactly that
// range (an open end spanning to the VOD's duration); true when the row
// changed. A file outside the clip's render names is
// refused before anything is written.
Result<bool> finish_render(LibraryDb& db, int64_t clip_id, double start, double end, RenderStatus status,
                           const std::optional<std::filesystem::path>& file,
                           const std::optional<std::string>& error);

}  // namespace wq
