/*
 * Asks nvidia-smi for the first card and reads its comma-separated answer, and judges add-on files
 * by marker text and by name. Running the tool is kept apart from parsing its output, so the
 * parser works on plain text. Whatever can't be understood ends as "none" and not as an error, so
 * callers can't tell a missing card from a failed query.
 */
#include "core/setup/gpu_detection.h"

#include <charconv>
#include <vector>

#include "core/base/utf8.h"
#include "core/base/white_space.h"
#include "core/process/run_collected.h"
#include "core/setup/marker_file.h"
#include "core/tools/tool_location.h"

namespace wq {

namespace {

// Accepts digits only, after trimming and one optional "+", which from_chars itself would refuse.
// "N/A" and "-5" fail at the first character, and a number too large for 64 bits gives a range
// error.
std::optional<std::uint64_t> parse_mib(std::string_view text) {
  text = trim_ascii_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12 288" parses as 12 but stops at the space, so it is
  // refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<GpuInfo> parse_gpu_query(std::string_view output) {
  std::string_view line = output.substr(0, output.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    pieces.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Further pieces are ignored, so "Card, 12, 8, extra" still reads as 12 total and 8 free.
  if (pieces.size() < 3) return std::nullopt;
  auto total = parse_mib(pieces[1]);
  auto free = parse_mib(pieces[2]);
  if (!total || !free) return std::nullopt;
  return GpuInfo{std::string(trim_ascii_space(pieces[0])), *total, *free};
}

std::optional<GpuInfo> query_gpus(std::chrono::milliseconds time_limit) {
  auto program = locate_nvidia_smi();
  if (!program) return std::nullopt;
  ToolCommand command = tool_command(*program);
  command.args({"--query-gpu=name,memory.total,memory.free", "--format=csv,noheader,nounits"});
  auto run = run_collected(std::move(command), nullptr, time_limit);
  if (!run || !run->status.success()) return std::nullopt;
  return parse_gpu_query(lossy_utf8(run->out));
}

bool gpu_pack_installed(const std::filesystem::path& folder) {
  auto text = read_marker_file(folder / "installed");
  return text && is_valid_utf8(*text) && trim_white_space(*text) == "2";
}

std::optional<std::string> wanted_runtime_lib(std::string_view archive_path) {
  // "lib/x.so/" still names "x.so", while "/" is stripped to nothing and refused below.
  while (!archive_path.empty() && (archive_path.back() == '/' || archive_path.back() == '\\'))
    archive_path.remove_suffix(1);
  const std::size_t slash = archive_path.find_last_of("/\\");
  const std::string_view name =
      slash == std::string_view::npos ? archive_path : archive_path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  // The second test needs the dot after "so": "libcublas.so.12" passes, "libfoo.sox" doesn't.
  if (!name.ends_with(".so") && name.find(".so.") == std::string_view::npos) return std::nullopt;
  if (name.find("tensorrt") != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

}  // namespace wq
