#pragma once
// A VOD's picture in the library's `thumbs` folder, named "<id>-<stamp>.<ext>"
// and recorded in the VOD's `thumb` column: null while none was made yet
// (tried again at the next start), a file name, or "" when none will be
// made. A site's picture is fetched only from the addresses its agent allows
// (`picture_agent`: public ones): every hop's name is looked up once, each
// address checked and the connection pinned to them, and the agent refuses
// to connect anywhere else. It is limited to 8 MiB, told apart by its first
// bytes and decoded by FFmpeg before it is kept under a name of our own.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/net/http_agent.h"
#include "core/storyboards/storyboard_files.h"
#include "core/vod_library/vod_media.h"
#include "core/vods/vod_record.h"

namespace wq {

inline constexpr uint64_t kMaxPictureBytes = 8 * 1024 * 1024;
inline constexpr int64_t kPictureRetrySeconds = 7 * 24 * 60 * 60;

// "jpg", "png", "webp" or "gif" by the first bytes; none for anything else.
std::optional<std::string_view> sniff_image_extension(std::string_view bytes);
// One run of digits, or two joined by "-", then ".jpg", ".png", ".gif" or ".webp".
bool is_thumbnail_name(std::string_view name);
// Deletes the folder's thumbnail-named files of the VOD; failures are passed over.
void delete_vod_thumbs(const std::filesystem::path& folder, int64_t vod_id);
// Deletes the thumbnail-named files of the root's `thumbs` whose VOD is none
// of `vod_ids`; every other file stays, and failures are passed over.
void sweep_thumbs(const std::filesystem::path& root, const std::set<int64_t>& vod_ids);

// The agent for site pictures: it connects to public addresses only.
HttpAgent& picture_agent();

// Makes the VOD's picture from its site's thumbnail link, or gives up, and
// records the outcome; a passing failure of a VOD younger than seven days
// records nothing, so the next start tries again. `stored` runs under the
// write lock right after `thumb` was recorded (the `vod` event). A VOD made
// from a file of this computer takes its picture from its storyboard: it is
// handed to `queue_storyboard` instead.
void make_vod_thumb(LibraryHandle library, HttpAgent& agent, int64_t vod_id,
                    const std::function<void(LibraryDb&)>& stored,
                    const std::function<void()>& queue_storyboard = {});

// The VOD ids whose picture is to be made at start: those without a usable
// picture, in library order.
Result<std::vector<int64_t>> vods_missing_thumbs(LibraryHandle library);

// A VOD's `thumb` is "" (none will be made) or names a plain file in `thumbs`.
bool has_usable_thumb(const std::filesystem::path& root, const VodRecord& vod);

// Saves the picture of the storyboard's slot an eighth of the way in (the
// fourth its builder fills) as the VOD's new picture "<id>-<ms>.jpg", after
// deleting the VOD's old ones; answers its name, or none when that slot has
// no picture yet or a file can't be read or written.
std::optional<std::string> save_storyboard_thumb(const std::filesystem::path& root, int64_t vod_id,
                                                 const StoryboardIndex& board);

// The bytes of a thumbnail file by its name; "Not a thumbnail." for any
// other name.
Result<std::string> read_thumbnail(const std::filesystem::path& root, std::string_view name);

}  // namespace wq
