#pragma once
// Clearing what an earlier run left in the library root before any work
// starts: scratch folders and peaks of VODs that are gone.
// Every deletion error is ignored: tidying never stops a start.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

namespace wq {

// Removes the "preview" and "embed" folders of the root with their contents,
// and the footage and chat replay scratch files ("footage-*", "chat-*") of
// the work folder.
void remove_scratch(const std::filesystem::path& root);

// In the root's "peaks" folder, keeps a plain file only when its name is
// "<id>.peaks" with a signed 64-bit decimal id (an optional "+" or "-") of one
// of `vod_ids`; every other plain file goes. Folders and links stay.
void sweep_peaks(const std::filesystem::path& root, const std::set<int64_t>& vod_ids);

// What a sweep does with a plain file whose name carries no VOD id.
enum class WithoutVodId { keep, remove };

// The one sweep of a folder by VOD id: deletes the plain files of `folder`
// (folders and links stay) whose name carries the id of a VOD not in
// `vod_ids`, as `id_of_name` reads it. An unreadable folder and every
// deletion error are ignored.
void sweep_by_vod_id(const std::filesystem::path& folder, const std::set<int64_t>& vod_ids,
                     const std::function<std::optional<int64_t>(std::string_view)>& id_of_name,
                     WithoutVodId without_id);

// The library's local files by VOD, for clearing the received folders: the
// canonical paths of those that still exist.
std::set<std::filesystem::path> canonical_existing(const std::set<std::filesystem::path>& paths);

}  // namespace wq
