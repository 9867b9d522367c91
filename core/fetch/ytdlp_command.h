#pragma once
// The yt-dlp command line every run starts from, and the small builders the
// download uses: the sound format selector, the FFmpeg argument texts with
// their whitelists.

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

// Whether an https address lies on Kick's site domain or below it.
bool is_kick_host(std::string_view address);
// Kick's site domain, from the endpoints record ("kick.com").
std::string kick_site_domain();

}  // namespace wq
