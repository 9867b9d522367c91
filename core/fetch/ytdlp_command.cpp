/*
 * Builds yt-dlp command lines and the argument texts that go into them, and tells whether an
 * address belongs to Kick. The builders only put text together and start nothing. `ytdlp_command`
 * is the base that `ytdlp_command_no_generic` extends, so a change to the base reaches both. The
 * Kick functions read the domain from the endpoints record at each call.
 */
#include "core/fetch/ytdlp_command.h"

#include <system_error>

#include "core/fetch/playable.h"
#include "core/media/ffmpeg_guards.h"
#include "core/net/endpoints.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// The host of an origin such as "https://kick.com".
std::string origin_host(std::string_view origin) {
  if (const auto scheme = origin.find("://"); scheme != std::string_view::npos)
    origin.remove_prefix(scheme + 3);
  return std::string(origin.substr(0, origin.find_first_of("/?#")));
}

}  // namespace

ToolCommand ytdlp_command(const YtDlpTool& ytdlp) {
  ToolCommand command = tool_command(ytdlp.path);
  command.arg("--ignore-config").arg("--no-plugin-dirs");
  command.env("PYTHONIOENCODING", "utf-8").env("PYTHONUTF8", "1");
  if (ytdlp.js_runtime)
    command.arg("--js-runtimes").arg(ytdlp.js_runtime->kind + ":" + ytdlp.js_runtime->path.string());
  return command;
}

ToolCommand ytdlp_command_no_generic(const YtDlpTool& ytdlp) {
  ToolCommand command = ytdlp_command(ytdlp);
  command.arg("--use-extractors").arg("default,-generic");
  return command;
}

// "50% done" becomes "50%% done", which yt-dlp writes out as "50% done" again. Escape a text just
// once, as a second pass doubles the signs again.
std::string escape_template(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// In a yt-dlp selector "/" separates choices in order of preference; both carry the protocol
// filter, so the fallback is no way around it.
std::string audio_format_selector() {
  return with_protocol_filter("ba") + "/" + with_protocol_filter("w");
}

std::string postprocessor_input_args() {
  return std::string("ffmpeg_i:-format_whitelist ") + std::string(MEDIA_CONTAINERS) + " -codec_whitelist " +
         std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS) + " -protocol_whitelist file";
}

std::vector<std::string> ffmpeg_output_args(bool seek_zero, bool matroska, bool no_video) {
  std::vector<std::string> options;
  if (seek_zero) options.emplace_back("-ss 0");
  if (matroska) options.emplace_back("-f matroska");
  if (no_video) options.emplace_back("-vn");
  // No options means no arguments at all, so the result can be appended to a command as it is.
  if (options.empty()) return {};
  std::string joined = "ffmpeg_o:";
  // The options share one argument, parted by spaces: "ffmpeg_o:-ss 0 -vn".
  for (std::size_t i = 0; i < options.size(); ++i) joined += (i ? " " : "") + options[i];
  return {"--downloader-args", joined};
}

std::string kick_site_domain() {
  return origin_host(endpoints().kick_site);
}

bool is_kick_host(std::string_view address) {
  if (!address.starts_with("https://")) return false;
  std::string_view host = address.substr(8);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  host = host.substr(0, host.find(':'));
  const std::string domain = kick_site_domain();
  // A longer host needs a dot right before the domain: "cdn.kick.com" has one, while "notkick.com"
  // has a "t" there.
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace wq
