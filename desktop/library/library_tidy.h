#pragma once
// Clearing what an earlier run left in the library root before any work
// starts. Every deletion error is ignored: tidying never stops a start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>

namespace wq {

// Removes the "preview" and "embed" folders of the root with their contents,
// and the footage scratch files ("footage-*") of the work folder.
void remove_scratch(const std::filesystem::path& root);

// In the root's "peaks" folder, keeps a plain file only when its name is
// "<id>.peaks" with a signed 64-bit decimal id (an optional "+" or "-") of one
// of `vod_ids`; every other plain file goes. Folders and links stay.
void sweep_peaks(const std::filesystem::path& root, const std::set<int64_t>& vod_ids);

// The library's local files by VOD, for clearing the received folders: the
// canonical paths of those that still exist.
std::set<std::filesystem::path> canonical_existing(const std::set<std::filesystem::path>& paths);

}  // namespace wq
