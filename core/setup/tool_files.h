#pragma once
// Taking one executable out of a downloaded tool archive, and placing
// finished files in the library's bin folder.
//
// The tool archives are zip (Deno) or compressed tar (FFmpeg); libarchive
// reads both. Only the one wanted entry is ever written, to a destination
// the caller names, so an archive cannot place files anywhere else: entries
// that are folders, links (symbolic or hard), not regular files, absolute,
// or that climb with ".." are passed over as if absent.

#include <filesystem>
#include <string_view>

#include "core/base/error.h"
#include "core/base/file_ops.h"

namespace wq {

// The entry matching rule. Backslashes in the name count as slashes;
// comparisons are case-sensitive. The name equals the wanted path without
// its leading slashes, or, when the wanted path begins with "/", the name
// ends with the whole wanted path ("/bin/ffmpeg" matches
// "ffmpeg-n9.0/bin/ffmpeg" and "bin/ffmpeg", never "xbin/ffmpeg").
bool entry_matches(std::string_view name, std::string_view wanted);

// Writes the content of the first entry (in the archive's order; a zip's
// central directory) that matches `wanted` to `destination` with mode 0755.
// The destination is deleted first, so a failure never leaves an older file
// there; a failure while writing may leave it partly written (the caller
// deletes it). Fails with "{tool} wasn't where expected in its download"
// when nothing matches, the reader's error for a damaged archive, the I/O
// error otherwise. Not interruptible.
Result<void> extract_tool(std::string_view tool, std::string_view wanted,
                          const std::filesystem::path& archive, const std::filesystem::path& destination);

// Renames `source` over `target`; on failure "install {target}" (home as
// "~") around the system's error.
Result<void> install_file(const std::filesystem::path& source, const std::filesystem::path& target,
                          FileOps& files = real_file_ops());

}  // namespace wq
