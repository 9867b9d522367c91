#pragma once
// The yt-dlp command line every run starts from, and the small builders the
// download uses: the sound format selector, the FFmpeg argument texts with
// their whitelists, and the finders of partial and finished download files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/process/tool_command.h"
#include "core/tools/tool_location.h"

namespace wq {

// The base of every yt-dlp run: no user configuration, no plugins, UTF-8
// output, and the script runtime when there is one. Not started.
ToolCommand ytdlp_command(const YtDlpTool& ytdlp);
// The same with yt-dlp's generic extractor switched off (pasted links must
// name a site yt-dlp knows).
ToolCommand ytdlp_command_no_generic(const YtDlpTool& ytdlp);

// The text as it stands inside yt-dlp's output template ("%" doubled, since
// it starts a field there): a path keeps its own.
std::string escape_template(const std::string& text);

// Best sound-only format, else the worst format with both.
std::string audio_format_selector();
// FFmpeg input options for yt-dlp's postprocessors: the whitelists and
// local files only.
std::string postprocessor_input_args();
// "--downloader-args" and "ffmpeg_o:" with the chosen options, or nothing.
std::vector<std::string> ffmpeg_output_args(bool seek_zero, bool matroska, bool no_video);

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

// Whether an https address lies on Kick's site domain or below it.
bool is_kick_host(std::string_view address);
// Kick's site domain, from the endpoints record ("kick.com").
std::string kick_site_domain();

}  // namespace wq
