#include "core/clips/render_make.h"

#include <charconv>

#include "core/store/paths.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

std::optional<int64_t> parse_int64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text == "-") return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<std::pair<std::string, int64_t>> parse_render_make(const std::filesystem::path& root, int64_t clip_id,
                                                          const std::filesystem::path& file) {
  const std::string shown = home_relative_path(file);
  const std::string name = file.filename().string();
  std::string stem = name;
  std::optional<std::string> extension;
  const size_t dot = name.rfind('.');
  if (name != ".." && dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  int64_t make = 0;
  const std::string prefix = std::to_string(clip_id) + "-";
  if (stem.starts_with(prefix)) {
    const auto number = parse_int64(std::string_view(stem).substr(prefix.size()));
    if (!number) return fail(shown + " isn't a make of clip " + std::to_string(clip_id));
    make = *number;
  }
  if (!extension || !is_valid_utf8(*extension)) return fail(shown + " has no extension");
  const std::filesystem::path expected = render_file_path(root, clip_id, make, *extension);
  if (file.lexically_normal() != expected.lexically_normal())
    return fail(shown + " isn't where the library keeps it (" + home_relative_path(expected) + ")");
  return std::pair(*extension, make);
}

}  // namespace wq
