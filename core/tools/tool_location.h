#pragma once
// Where the external programs are. Nothing is cached: every run asks again,
// because setup may install or remove tools at any moment. A tool is looked
// for in the library's `bin` folder first (setup's own copies), then on
// PATH. The transcription workers are looked for beside the running program
// only. All functions only read the file system; safe on any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace wq {

// The script runtime yt-dlp uses: `kind` is "deno", "node" or "bun" (what
// yt-dlp's --js-runtimes option takes before the colon).
struct JsRuntime {
  std::string kind;
  std::filesystem::path path;

  bool operator==(const JsRuntime&) const = default;
};

struct YtDlpTool {
  std::filesystem::path path;
  std::optional<JsRuntime> js_runtime;  // none: yt-dlp still runs, without one
};

std::optional<std::filesystem::path> locate_ffmpeg(const std::filesystem::path& bin);
// None when yt-dlp is nowhere (the runtime is then not looked for).
std::optional<YtDlpTool> locate_ytdlp(const std::filesystem::path& bin);
// Deno, else node, else bun; for each kind the bin folder first, then PATH.
std::optional<JsRuntime> locate_js_runtime(const std::filesystem::path& bin);
// nvidia-smi from PATH (the driver installs it; setup never does).
std::optional<std::filesystem::path> locate_nvidia_smi();

// Where setup installs its own copies (no check that they exist).
std::filesystem::path managed_ytdlp_path(const std::filesystem::path& bin);
std::filesystem::path managed_ffmpeg_path(const std::filesystem::path& bin);
std::filesystem::path managed_deno_path(const std::filesystem::path& bin);

// True when `ffmpeg` is setup's own copy in the bin folder, compared
// component by component (separators doubled or not), case-sensitively.
bool is_managed_ffmpeg(const std::filesystem::path& bin, const std::filesystem::path& ffmpeg);

// A worker executable ("wrenquill-worker", "wrenquill-worker-cuda") beside
// the running program; fails with "{path} is missing" (home shown as "~").
Result<std::filesystem::path> sidecar_exe(std::string_view name);
// The same, beside the program at `program`.
Result<std::filesystem::path> sidecar_exe_beside(const std::filesystem::path& program, std::string_view name);

// The GPU add-on's runtime library folder: `folder`/lib.
std::filesystem::path runtime_lib_dir(const std::filesystem::path& folder);

}  // namespace wq
