/*
 * Parses the clip and drag headers, checks a picture's size and signature, and holds dragged clips
 * on the job board. Both parsers share the character check and the decimal reader, and one bad
 * part makes the whole header unreadable rather than giving a partial list.
 */
#include "desktop/drag_source/drag_request.h"

#include <charconv>

#include "core/base/white_space.h"
#include "desktop/app_core/core_state.h"

namespace wq {
namespace {

bool visible_ascii_or_tabs(std::string_view text) {
  for (char c : text) {
    if (c != '\t' && (c < 0x21 || c > 0x7e) && c != ' ') return false;
  }
  return true;
}

template <typename Number>
std::optional<Number> read_decimal(std::string_view text) {
  // `from_chars` takes no leading plus, so one is dropped here. The digit check then refuses a
  // second sign, as in "+-1".
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<int64_t>> clip_ids_from_header(std::optional<std::string_view> header) {
  if (!header || !visible_ascii_or_tabs(*header)) return std::nullopt;
  std::vector<int64_t> ids;
  std::string_view rest = *header;
  for (;;) {
    std::size_t comma = rest.find(',');
    std::string_view part = trim_ascii_space(rest.substr(0, comma));
    bool negative = part.starts_with('-');
    if (negative) part.remove_prefix(1);
    std::optional<uint64_t> magnitude = read_decimal<uint64_t>(part);
    // The decimal reader alone would accept the plus left over from "-+1".
    if (!magnitude || (part.starts_with('+') && negative)) return std::nullopt;
    constexpr uint64_t most = static_cast<uint64_t>(INT64_MAX);
    // The negative side reaches one further: 9223372036854775808 passes only with a minus, and 0
    // minus it wraps to the bits of INT64_MIN.
    if (*magnitude > most + (negative ? 1 : 0)) return std::nullopt;
    ids.push_back(negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude));
    if (comma == std::string_view::npos) return ids;
    // After a trailing comma the rest is empty, so "12," fails in the next round.
    rest.remove_prefix(comma + 1);
  }
}

std::optional<uint64_t> drag_id_from_header(std::optional<std::string_view> header) {
  if (!header || !visible_ascii_or_tabs(*header)) return std::nullopt;
  return read_decimal<uint64_t>(*header);
}

bool usable_drag_picture(std::string_view body) {
  return body.size() >= 4 && body.size() < (2u << 20) && body.starts_with("\x89PNG");
}

// The board is kept as a bare pointer, so it must outlive the hold.
DragHold::DragHold(JobBoard& jobs, std::vector<int64_t> ids) : jobs_(&jobs), ids_(std::move(ids)) {
  jobs_->hold_clips(ids_, true);
}

void DragHold::release() {
  // Makes a repeated call, or the destructor after an explicit release, do nothing; a second
  // decrement could take away another drag's hold.
  if (!std::exchange(held_, false)) return;
  jobs_->hold_clips(ids_, false);
}

}  // namespace wq
