#pragma once
// Handing a render out under a name a person can read: the VOD's date and
// title with the clip's time range, or an edit's title. The file is made in
// the clip's own folder (clips/<clip id>) beside nothing else of the
// library: a hard link to the render where the file system allows one, else
// a copy with the render's modification time, so a later hand-out finds and
// reuses it. Every name is one safe file name whatever the title holds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

// "[date ]safe title HHhMMmSS.mmms-HHhMMmSS.mmms.ext": the date only when it
// reads DDDD-DD-DD; the extension "wav"/"m4a" for audio, else "mov"/"mp4".
std::string clip_file_name(const std::optional<std::string>& date, std::string_view title, double start,
                           double end, bool audio_only, bool mov);
// The title as one file name: brackets become parentheses, control
// characters and < > : " / \ | ? * % spaces, bidirectional controls
// (U+202E and the like) dropped; white space runs become one
// space; at most 100 bytes (never splitting a character); no trailing dots
// or spaces; a reserved device name (CON, COM1, LPT², …) or nothing at all
// becomes "Clip".
std::string safe_file_name(std::string_view text);
// The hand-out name of a clip or an edit; "Clip.mp4" / "Clip.mov" when what
// it is named after can't be read.
std::string clip_handout_name(LibraryDb& db, bool mov, int64_t clip_id);

// Finds (an earlier hand-out of the same size and time) or makes the file
// `name` in the clip's folder, trying "stem (2).ext", "stem (3).ext", … when
// the name is taken by something else, up to a bound. Without `copy_allowed`
// only a hard link will do.
Result<std::filesystem::path> unique_handout_path(const std::filesystem::path& root, int64_t clip_id,
                                                  const std::filesystem::path& file, std::string_view name,
                                                  bool copy_allowed);
// The same with copies allowed; when it fails, one line on standard error
// and the render's own file.
std::filesystem::path hand_out_clip_file(const std::filesystem::path& root, int64_t clip_id,
                                         const std::filesystem::path& file, std::string_view name);

}  // namespace wq
