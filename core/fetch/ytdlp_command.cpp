#include "core/fetch/ytdlp_command.h"

#include <system_error>

#include "core/base/utf8.h"
#include "core/fetch/playable.h"
#include "core/net/endpoints.h"
#include "core/store/paths.h"
#include "core/transcription/ffmpeg_guards.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// The host of an origin such as "https://kick.com".
std::string origin_host(std::string_view origin) {
  if (const auto scheme = origin.find("://"); scheme != std::string_view::npos)
    origin.remove_prefix(scheme + 3);
  return std::string(origin.substr(0, origin.find_first_of("/?#")));
}

bool is_plain_file(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_regular_file(error) && !entry.is_symlink(error);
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

std::string escape_template(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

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
  if (options.empty()) return {};
  std::string joined = "ffmpeg_o:";
  for (std::size_t i = 0; i < options.size(); ++i) joined += (i ? " " : "") + options[i];
  return {"--downloader-args", joined};
}

std::vector<std::pair<fs::path, std::uint64_t>> part_files(const fs::path& out_base) {
  std::vector<std::pair<fs::path, std::uint64_t>> found;
  const std::string stem = out_base.filename().string();
  if (!is_valid_utf8(stem)) return found;
  std::error_code error;
  fs::directory_iterator listing(out_base.parent_path().empty() ? fs::path(".") : out_base.parent_path(),
                                 error);
  if (error) return found;
  for (const auto& entry : listing) {
    const std::string name = lossy_utf8(entry.path().filename().string());
    if (name.size() <= stem.size() || !name.starts_with(stem) || name[stem.size()] != '.') continue;
    if (name.size() < 5 || !name.ends_with(".part")) continue;
    std::error_code kind_error;
    if (entry.is_directory(kind_error) || entry.is_symlink(kind_error)) continue;
    const auto size = entry.file_size(kind_error);
    found.emplace_back(entry.path(), kind_error ? 0 : size);
  }
  return found;
}

std::uint64_t part_bytes(const fs::path& out_base) {
  std::uint64_t total = 0;
  for (const auto& [path, size] : part_files(out_base)) total += size;
  return total;
}

std::optional<fs::path> find_vod_media(const fs::path& root, std::int64_t vod_id) {
  std::optional<std::pair<fs::path, std::uint64_t>> largest;
  for (const fs::path& out_base : {media_path_for(root, vod_id), work_path_for(root, vod_id)})
    for (auto& candidate : part_files(out_base))
      if (!largest || candidate.second >= largest->second) largest = std::move(candidate);
  if (!largest) return std::nullopt;
  return largest->first;
}

std::optional<fs::path> find_finished_file(const fs::path& out_base) {
  const std::string stem = out_base.filename().string();
  std::error_code error;
  fs::directory_iterator listing(out_base.parent_path().empty() ? fs::path(".") : out_base.parent_path(),
                                 error);
  if (error) return std::nullopt;
  std::optional<fs::path> found;
  for (const auto& entry : listing) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= stem.size() + 1 || !name.starts_with(stem) || name[stem.size()] != '.') continue;
    if (name.find('.', stem.size() + 1) != std::string::npos) continue;
    if (name.size() > 4 && (name.ends_with(".part") || name.ends_with(".ytdl"))) continue;
    if (!is_plain_file(entry)) continue;
    if (found) return std::nullopt;
    found = entry.path();
  }
  return found;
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
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace wq
