#pragma once
// The files downloads leave in the library's `media` and `work` folders. No
// table lists them: a file belongs to a VOD by its name, which carries the
// VOD's id ("42.mp4", "Talk [42].mkv", "42.f137.mp4.part"; in `work` also
// "42.info.json" and a stretch's "42.s7.m4a" with its side files). Deleting
// never fails: what cannot be listed or deleted is left in place.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace wq {

// The id the name carries: the rightmost " [digits]" that ends the name or
// stands before a "."; else the digits before the first "."; else none.
std::optional<int64_t> vod_id_in_file_name(std::string_view name);

// Deletes the folder's files whose name carries exactly that id.
void delete_vod_files_in(const std::filesystem::path& folder, int64_t vod_id);
// delete_vod_files_in on the `media` folder.
void delete_vod_media(const std::filesystem::path& root, int64_t vod_id);

// Deletes the folder's entries (not folders, nor links to them) named
// `stem` followed by "." or "-" and anything.
void scan_work_folder(const std::filesystem::path& folder, std::string_view stem);
// A stretch's sound and side files in `work`: "42.s7.m4a", "42.s7.m4a.part",
// "42.s7-x"; never "42.s70.m4a" or "42.info.json".
void delete_work_files(const std::filesystem::path& root, int64_t vod_id, int64_t stretch_id);

// Whether media of this platform came from a site other than our own
// ("kick", "local", "twitch", "youtube", compared byte for byte).
bool is_other_site(std::string_view platform);

// Writes a fresh information file of the VOD at the path it is given.
using ResolveInto = std::function<Result<void>(const std::filesystem::path& info_json)>;

// The VOD's downloader information file (work/<id>.info.json): reused when
// written less than 30 minutes ago (or in the future), else written anew by
// `resolve`. Fails when the `work` folder cannot be made or `resolve` fails.
Result<std::filesystem::path> fresh_info_json(const std::filesystem::path& root, int64_t vod_id,
                                              const ResolveInto& resolve);

// The partial files of a download (folder plus stem, no extension) with
// their sizes, and the sum of those sizes.
std::vector<std::pair<std::filesystem::path, std::uint64_t>> part_files(
    const std::filesystem::path& out_base);
std::uint64_t part_bytes(const std::filesystem::path& out_base);
// The VOD's largest partial download in the `media` folder, then the `work`
// folder (on equal sizes the later one wins), or none.
std::optional<std::filesystem::path> find_vod_media(const std::filesystem::path& root, std::int64_t vod_id);
// The one finished file "stem.ext" of a download, or none when there are
// none or several.
std::optional<std::filesystem::path> find_finished_file(const std::filesystem::path& out_base);

}  // namespace wq
