#pragma once
// Where the external programs are. Nothing is cached: every run asks again,
// because setup may install or remove tools at any moment. A tool is looked
// for in the library's `bin` folder first (setup's own copies), then on
// PATH. The transcription workers are looked for beside the running program
// only. Safe on any thread; all but the script runtime's lookup only read
// the file system.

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
// yt-dlp alone, without its script runtime, which is looked for by running
// it: for those who only need to know whether yt-dlp is there.
std::optional<std::filesystem::path> locate_ytdlp_program(const std::filesystem::path& bin);
// Deno, else node, else bun; for each kind the bin folder first, then PATH.
// A runtime counts only when it answers `--version` with a version at
// least yt-dlp's minimum for its kind (so this runs each candidate found,
// for a moment, with a time limit).
std::optional<JsRuntime> locate_js_runtime(const std::filesystem::path& bin);

struct RuntimeVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  auto operator<=>(const RuntimeVersion&) const = default;
};
// The first version on the first line of a `--version` answer:
// "deno 2.9.1 (stable, …)", "v22.1.0", "1.1.38".
std::optional<RuntimeVersion> parse_runtime_version(std::string_view text);
// yt-dlp's oldest usable version of "deno", "node" or "bun".
std::optional<RuntimeVersion> js_runtime_minimum(std::string_view kind);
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
