#include "core/tools/tool_location.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/process/find_executable.h"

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
  auto path = in_bin_or_path(bin, "yt-dlp");
  if (!path) return std::nullopt;
  return YtDlpTool{*path, locate_js_runtime(bin)};
}

std::optional<JsRuntime> locate_js_runtime(const std::filesystem::path& bin) {
  for (const char* kind : {"deno", "node", "bun"})
    if (auto path = in_bin_or_path(bin, kind)) return JsRuntime{kind, *path};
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
  if (error) return fail(error.message());
  return sidecar_exe_beside(program, name);
}

std::filesystem::path runtime_lib_dir(const std::filesystem::path& folder) {
  return folder / "lib";
}

}  // namespace wq
