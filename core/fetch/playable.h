#pragma once
// The codecs the web view plays, as the page probed them, and the yt-dlp
// format selectors built from them. The page hands its probe to the back
// end once per run; it is kept as `playable.json` in the application-data
// folder and read afresh by every download meant for playback.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/media/ffmpeg_probe.h"

namespace wq {

enum class VideoCodec { av1, vp9, hevc, h264 };
enum class AudioCodec { opus, aac, mp3, vorbis, flac };

struct Playable {
  // Video and sound combinations that play, best first.
  std::vector<std::pair<VideoCodec, AudioCodec>> video{{VideoCodec::h264, AudioCodec::aac}};
  // Sound codecs that play as a sound-only file.
  std::vector<AudioCodec> audio{AudioCodec::aac, AudioCodec::mp3};

  bool operator==(const Playable&) const = default;
};

inline constexpr std::string_view kPlayableFileName = "playable.json";
// Keeps every selector to download protocols the program can fetch.
inline constexpr std::string_view kProtocolFilter =
    "[protocol~='^(https?|m3u8(_native)?|http_dash_segments)$']";

// Reads a Playable from JSON text: a map with the keys "video" and "audio"
// in any order (other keys skipped), or the array [video, audio]; a codec is
// its name or a one-key map {name: null}. Anything else fails.
Result<Playable> playable_from_json(std::string_view text);
Result<Playable> playable_from_json_value(const nlohmann::json& value);
// Compact JSON, keys "video" then "audio".
std::string playable_to_json(const Playable& playable);

// The file's Playable; the defaults when it is missing or unreadable.
Playable parse_playable(const std::filesystem::path& file);
// Writes the file under a temporary name ("playable.tmp") and renames it
// over `playable.json` in the application-data folder.
Result<void> store_playable(const std::filesystem::path& app_data_dir, const Playable& playable);

// Whether a file with these streams plays in the web view.
bool is_playable(const Playable& playable, const Streams& streams);
// The yt-dlp "-f" value for a video to be played, at most `height` lines
// where the site offers that.
std::string player_format_selector(const Playable& playable, std::uint32_t height);
// One selector alternative with the protocol filter added to each of its
// "+"-joined pieces.
std::string with_protocol_filter(std::string_view alternative);

}  // namespace wq
