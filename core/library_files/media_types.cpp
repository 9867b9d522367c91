/*
 * Finds a media type by cutting the extension off a file name, lowering it and searching one fixed
 * table. The same table feeds the list of known extensions, so a new entry shows up in both.
 * Nothing here opens the file.
 */
#include "core/library_files/media_types.h"

#include <string>
#include <utility>

#include "core/store/row_reader.h"

namespace wq {

namespace {

constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {"mp4", "video/mp4"},   {"m4v", "video/mp4"},       {"mkv", "video/x-matroska"},
    {"webm", "video/webm"}, {"mov", "video/quicktime"}, {"avi", "video/x-msvideo"},
    {"ts", "video/mp2t"},   {"flv", "video/x-flv"},     {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},   {"aac", "audio/mp4"},       {"wav", "audio/wav"},
    {"flac", "audio/flac"}, {"ogg", "audio/ogg"},       {"opus", "audio/ogg"},
};

}  // namespace

std::optional<std::string_view> file_extension_of(std::string_view file_name) {
  // The last dot of ".." is at index 1, so without this line it would pass the check below with an
  // empty extension.
  if (file_name == "..") return std::nullopt;
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = file_name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return extension;
}

std::optional<std::string_view> mime_for_path(const std::filesystem::path& path) {
  // The extension is a view into this string, so the string has to stay alive as long as the view.
  const std::string file_name = path.filename().string();
  const auto extension = file_extension_of(file_name);
  if (!extension) return std::nullopt;
  std::string lowered(*extension);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [name, type] : kTypes)
    if (lowered == name) return type;
  return std::nullopt;
}

const std::vector<std::string>& media_extensions() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& entry : kTypes) list.emplace_back(entry.first);
    return list;
  }();
  return names;
}

}  // namespace wq
