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
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/net/http_agent.h"
#include "core/vod_library/vod_media.h"

namespace wq {

inline constexpr uint64_t kMaxPictureBytes = 8 * 1024 * 1024;
inline constexpr int64_t kPictureRetrySeconds = 7 * 24 * 60 * 60;

// "jpg", "png", "webp" or "gif" by the first bytes; none for anything else.
std::optional<std::string_view> sniff_image_extension(std::string_view bytes);
// One run of digits, or two joined by "-", then ".jpg", ".png", ".gif" or ".webp".
bool is_thumbnail_name(std::string_view name);
// Deletes the folder's thumbnail-named files of the VOD; failures are passed over.
void delete_vod_thumbs(const std::filesystem::path& folder, int64_t vod_id);

// The agent for site pictures: it connects to public addresses only.
HttpAgent& picture_agent();

// Makes the VOD's picture from its site's thumbnail link, or gives up, and
// records the outcome; a passing failure of a VOD younger than seven days
// records nothing, so the next start tries again. `stored` runs under the
// write lock right after `thumb` was recorded (the `vod` event). A VOD with
// a file of its own gets a frame of that file (none for a sound file); a file
// that can't be read now is tried again at the next start.
void make_vod_thumb(LibraryHandle library, HttpAgent& agent, int64_t vod_id,
                    const std::function<void(LibraryDb&)>& stored);

// The VOD ids whose picture is to be made at start: `thumb` null, or naming
// a file that is not a regular file in `thumbs`; library order.
Result<std::vector<int64_t>> vods_missing_thumbs(LibraryHandle library);

// The bytes of a thumbnail file by its name; "Not a thumbnail." for any
// other name.
Result<std::string> read_thumbnail(const std::filesystem::path& root, std::string_view name);

}  // namespace wq
