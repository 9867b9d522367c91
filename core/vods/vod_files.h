#pragma once
// Which file of a VOD is played or read for audio, and recording a VOD's
// extracted audio or kept video. The database records such a file by an
// extension column (video_ext, audio_ext, received_ext) beside a full-path
// column; with a usable extension the file lies at its fixed place under the
// library root. Every function works on the LibraryDb it is given, under the
// caller's locking.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

// The file to play the VOD from, as text: a received file, else the user's own
// source file, else the kept video; none when there is none or no such VOD.
Result<std::optional<std::string>> vod_media_file(LibraryDb& db, std::int64_t vod_id);

// The file to read the VOD's audio from: the extracted audio, else vod_media_file.
Result<std::optional<std::string>> vod_audio_file(LibraryDb& db, std::int64_t vod_id);

// The kept video (media/<id>.<video_ext>), or none.
Result<std::optional<std::string>> vod_video_file(LibraryDb& db, std::int64_t vod_id);

// Number of rows of one VOD in a table that has a vod_id column: "segments",
// "chat", "stretches", "items", "marks" or "vod_annotations". Any other name
// is refused; the name never reaches SQL.
Result<std::int64_t> count_vod_rows(LibraryDb& db, std::int64_t vod_id, std::string_view table);

// Records (or with none, clears) the VOD's extracted audio. The path must be
// work/<id>.<ext>; the VOD's own media file clears the record instead, as the
// audio is then read from it.
Result<void> set_vod_audio_file(LibraryDb& db, std::int64_t vod_id, std::optional<std::string_view> path);

// Records (or with none, clears) the VOD's kept video; the path must be media/<id>.<ext>.
Result<void> set_vod_video_file(LibraryDb& db, std::int64_t vod_id, std::optional<std::string_view> path);

}  // namespace wq
