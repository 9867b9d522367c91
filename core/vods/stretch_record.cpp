/*
 * Turns statuses to and from their stored names, and reduces a VOD's stretches to sorted ranges
 * that no longer overlap.
 */
#include "core/vods/stretch_record.h"

#include <algorithm>
#include <compare>
#include <limits>

namespace wq {

VodStatus parse_status(std::string_view text) {
  return parse_enum(vod_status_names, text).value_or(VodStatus::error);
}

std::string_view status_name(VodStatus status) {
  return enum_name(vod_status_names, status);
}

std::vector<std::pair<double, double>> transcribed_ranges(const std::vector<StretchRecord>& stretches) {
  std::vector<std::pair<double, double>> ranges;
  for (const StretchRecord& stretch : stretches) {
    double end;
    if (stretch.status == VodStatus::done)
      end = stretch.end.value_or(std::numeric_limits<double>::infinity());
    else if (stretch.reached)
      end = *stretch.reached;
    else
      continue;
    // Drops empty ranges, such as a paused stretch whose reached is still its start.
    if (end > stretch.start) ranges.emplace_back(stretch.start, end);
  }
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
  std::vector<std::pair<double, double>> merged;
  for (const auto& range : ranges) {
    // With 0 to 10 on the list, 10.4 to 20 extends it to 20, while 10.6 to 20 stands apart. The
    // max keeps a short range inside a longer one from shortening it.
    if (!merged.empty() && range.first <= merged.back().second + 0.5)
      merged.back().second = std::max(merged.back().second, range.second);
    else
      merged.push_back(range);
  }
  return merged;
}

}  // namespace wq
