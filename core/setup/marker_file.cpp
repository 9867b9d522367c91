/*
 * Reads a bounded piece of a small file in one go.
 */
#include "core/setup/marker_file.h"

#include <fstream>

namespace wq {

std::optional<std::string> read_marker_file(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end before the limit sets eof and fail but not bad, so short files pass and an
  // empty one gives an empty string.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace wq
