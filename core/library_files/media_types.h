#pragma once
// The MIME type of a media file, judged by its extension alone.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wq {

// The text after the last dot of the path's file name; none for "..", a name
// without a dot or whose only dot is its first character, or text that is not
// UTF-8.
std::optional<std::string_view> file_extension_of(std::string_view file_name);

// "video/mp4", "audio/mpeg", ... by the extension in any letter case; none for
// an extension not in the table.
std::optional<std::string_view> mime_for_path(const std::filesystem::path& path);

// The extensions that have a media type, in the order the page lists them.
const std::vector<std::string>& media_extensions();

}  // namespace wq
