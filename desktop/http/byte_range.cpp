/*
 * Turns a Range header value into inclusive byte positions by cutting it at its first dash. Text
 * before the dash is a first position with an optional last one; with none, the number after it
 * counts back from the end. Both shapes meet in one final bounds check.
 */
#include "desktop/http/byte_range.h"

#include <algorithm>
#include <charconv>

namespace wq {
namespace {

// An unsigned decimal: an optional "+", then at least one digit, nothing
// else, no overflow.
std::optional<std::uint64_t> range_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping short of the end means trailing text: "bytes=1-2-3" leaves "2-3" after the first
  // dash, and it fails here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t length) {
  constexpr std::string_view unit = "bytes=";
  if (!value.starts_with(unit) || length == 0) return std::nullopt;
  std::string_view rest = value.substr(unit.size());
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view before = rest.substr(0, dash), after = rest.substr(dash + 1);

  // The length is at least 1 by now, so this can't wrap.
  ByteRange range{0, length - 1};
  if (!before.empty()) {
    auto first = range_number(before);
    if (!first) return std::nullopt;
    range.first = *first;
    if (!after.empty()) {
      auto last = range_number(after);
      if (!last) return std::nullopt;
      range.last = std::min(*last, length - 1);
    }
  } else {
    if (after.empty()) return std::nullopt;
    auto count = range_number(after);
    if (!count) return std::nullopt;
    // A count of 100 in 1000 bytes starts at 900; a count above the length would wrap.
    range.first = *count <= length ? length - *count : 0;
  }
  // Also catches a suffix of 0, whose first position equals the length.
  if (range.first >= length || range.last < range.first) return std::nullopt;
  return range;
}

}  // namespace wq
