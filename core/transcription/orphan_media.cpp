#include "core/transcription/orphan_media.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "core/store/paths.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// The id of the first " [<digits>]" that ends the name or stands right
// before a ".".
std::optional<int64_t> media_name_id(std::string_view name) {
  size_t from = 0;
  while ((from = name.find(" [", from)) != std::string_view::npos) {
    size_t digits = from + 2;
    size_t close = name.find(']', digits);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view number = name.substr(digits, close - digits);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    int64_t id = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
    bool whole = error == std::errc() && end == number.data() + number.size() && !number.empty();
    bool at_end = close + 1 == name.size() || name[close + 1] == '.';
    if (whole && at_end) return id;
    from += 2;
  }
  return std::nullopt;
}

}  // namespace

void delete_orphan_media(const fs::path& root, const std::set<int64_t>& vod_ids) {
  std::error_code error;
  fs::directory_iterator entries(media_dir(root), error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    std::error_code ignored;
    if (!fs::is_regular_file(entry.symlink_status(ignored))) continue;
    auto id = media_name_id(entry.path().filename().string());
    if (id && !vod_ids.contains(*id)) fs::remove(entry.path(), ignored);
  }
}

}  // namespace wq
