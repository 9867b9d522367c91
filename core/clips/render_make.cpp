/*
 * Takes a render's file name apart into extension and make, then builds the path again from those
 * parts and compares the two. The comparison catches spellings that parse but that
 * render_file_path wouldn't produce. Paths are compared as text, without looking at the disk.
 */
#include "core/clips/render_make.h"

#include "core/base/decimal.h"
#include "core/base/utf8.h"
#include "core/store/paths.h"

namespace wq {
namespace {

// A make is what render_make hands out: a positive decimal number, digits only.
std::optional<int64_t> parse_make(std::string_view text) {
  // Turns away a sign before parse_int64 sees the text, so "-2" and "+2" are no makes.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto value = parse_int64(text);
  if (!value || *value < 1) return std::nullopt;
  return value;
}

}  // namespace

Result<std::pair<std::string, int64_t>> parse_render_make(const std::filesystem::path& root, int64_t clip_id,
                                                          const std::filesystem::path& file) {
  const std::string shown = home_relative_path(file);
  const std::filesystem::path folder = clips_dir(root);
  if (file.parent_path().lexically_normal() != folder.lexically_normal())
    return fail(shown + " isn't where the library keeps it (" + home_relative_path(folder / file.filename()) +
                ")");
  const std::string name = file.filename().string();
  std::string stem = name;
  std::optional<std::string> extension;
  const size_t dot = name.rfind('.');
  // A leading dot starts a name, not an extension, so ".mp4" has none.
  if (name != ".." && dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  if (!extension || !is_valid_utf8(*extension)) return fail(shown + " has no extension");
  const std::string prefix = std::to_string(clip_id) + "-";
  const auto make =
      stem.starts_with(prefix) ? parse_make(std::string_view(stem).substr(prefix.size())) : std::nullopt;
  if (!make) return fail(shown + " isn't a make of clip " + std::to_string(clip_id));
  // For clip 5, "5-02.mp4" parses as make 2, but the path built from it ends in "5-2.mp4", so the
  // file is refused.
  const std::filesystem::path expected = render_file_path(root, clip_id, *make, *extension);
  if (file.lexically_normal() != expected.lexically_normal())
    return fail(shown + " isn't where the library keeps it (" + home_relative_path(expected) + ")");
  return std::pair(*extension, *make);
}

}  // namespace wq
