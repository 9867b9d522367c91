#include "core/tools/tool_location.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <system_error>

#include "core/process/find_executable.h"
#include "core/process/run_collected.h"

namespace wq {

namespace {

// A candidate counts when its metadata can be read (links followed) and it
// is not a folder.
bool is_file(const std::filesystem::path& candidate) {
  struct stat info {};
  return ::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<std::filesystem::path> in_bin_or_path(const std::filesystem::path& bin, const char* name) {
  auto candidate = bin / name;
  if (is_file(candidate)) return candidate;
  return find_executable(name);
}

}  // namespace

std::optional<std::filesystem::path> locate_ffmpeg(const std::filesystem::path& bin) {
  return in_bin_or_path(bin, "ffmpeg");
}

std::optional<YtDlpTool> locate_ytdlp(const std::filesystem::path& bin) {
  auto path = locate_ytdlp_program(bin);
  if (!path) return std::nullopt;
  return YtDlpTool{*path, locate_js_runtime(bin)};
}

std::optional<std::filesystem::path> locate_ytdlp_program(const std::filesystem::path& bin) {
  return in_bin_or_path(bin, "yt-dlp");
}

std::optional<RuntimeVersion> parse_runtime_version(std::string_view text) {
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  const auto line_end = text.find('\n');
  const std::string_view line = text.substr(0, line_end);
  for (std::size_t start = 0; start < line.size(); ++start) {
    if (!digit(line[start]) || (start > 0 && (digit(line[start - 1]) || line[start - 1] == '.'))) continue;
    std::array<int, 3> parts{};
    std::size_t at = start;
    std::size_t count = 0;
    while (count < parts.size()) {
      if (at >= line.size() || !digit(line[at])) break;
      int value = 0;
      while (at < line.size() && digit(line[at]) && value < 100'000) value = value * 10 + (line[at++] - '0');
      parts[count++] = value;
      if (at + 1 < line.size() && line[at] == '.' && digit(line[at + 1]))
        ++at;
      else
        break;
    }
    // A bare number ("2 things") is no version.
    if (count >= 2) return RuntimeVersion{parts[0], parts[1], parts[2]};
  }
  return std::nullopt;
}

std::optional<RuntimeVersion> js_runtime_minimum(std::string_view kind) {
  // The oldest of each runtime that yt-dlp runs its YouTube challenge
  // scripts on; an older one is passed over as if it were absent. yt-dlp
  // itself takes Node from 20, but its challenge scripts now need 22.
  if (kind == "deno") return RuntimeVersion{2, 0, 0};
  if (kind == "node") return RuntimeVersion{22, 0, 0};
  if (kind == "bun") return RuntimeVersion{1, 0, 31};
  return std::nullopt;
}

namespace {

// What the runtime says of its version; none when it doesn't run, doesn't
// answer within a few seconds or prints no version.
std::optional<RuntimeVersion> ask_version(const std::filesystem::path& runtime) {
  auto command = tool_command(runtime).arg("--version").stdout_to(Stdio::pipe);
  auto run = run_collected(std::move(command), nullptr, std::chrono::seconds(10));
  if (!run || !run->status.success()) return std::nullopt;
  return parse_runtime_version(run->out);
}

bool usable_by_ytdlp(std::string_view kind, const std::filesystem::path& runtime) {
  const auto minimum = js_runtime_minimum(kind);
  const auto version = ask_version(runtime);
  return minimum && version && *version >= *minimum;
}

}  // namespace

std::optional<JsRuntime> locate_js_runtime(const std::filesystem::path& bin) {
  for (const char* kind : {"deno", "node", "bun"}) {
    // The bin folder's copy first; one too old there leaves PATH's a chance.
    std::optional<std::filesystem::path> places[] = {
        is_file(bin / kind) ? std::optional(bin / kind) : std::nullopt, find_executable(kind)};
    for (const auto& path : places)
      if (path && usable_by_ytdlp(kind, *path)) return JsRuntime{kind, *path};
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> locate_nvidia_smi() {
  return find_executable("nvidia-smi");
}

std::filesystem::path managed_ytdlp_path(const std::filesystem::path& bin) {
  return bin / "yt-dlp";
}
std::filesystem::path managed_ffmpeg_path(const std::filesystem::path& bin) {
  return bin / "ffmpeg";
}
std::filesystem::path managed_deno_path(const std::filesystem::path& bin) {
  return bin / "deno";
}

bool is_managed_ffmpeg(const std::filesystem::path& bin, const std::filesystem::path& ffmpeg) {
  // Path iteration already folds doubled separators; a trailing one shows as
  // an empty last element, which is dropped here.
  auto components = [](const std::filesystem::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path)
      if (!part.empty()) out.push_back(part.string());
    return out;
  };
  return components(managed_ffmpeg_path(bin)) == components(ffmpeg);
}

Result<std::filesystem::path> sidecar_exe_beside(const std::filesystem::path& program,
                                                 std::string_view name) {
  const auto folder = program.parent_path();
  if (folder.empty()) return fail("executable has no parent dir");
  auto candidate = folder / std::string(name);
  if (is_file(candidate)) return candidate;
  return fail(home_relative(candidate.string()) + " is missing");
}

Result<std::filesystem::path> sidecar_exe(std::string_view name) {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(system_error(error));
  return sidecar_exe_beside(program, name);
}

std::filesystem::path runtime_lib_dir(const std::filesystem::path& folder) {
  return folder / "lib";
}

}  // namespace wq
