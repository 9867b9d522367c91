#include "core/vods/stretch_record.h"

#include <algorithm>
#include <compare>
#include <limits>

namespace wq {

VodStatus parse_status(std::string_view text) {
  if (text == "queued") return VodStatus::queued;
  if (text == "downloading") return VodStatus::downloading;
  if (text == "ready") return VodStatus::ready;
  if (text == "transcribing") return VodStatus::transcribing;
  if (text == "paused") return VodStatus::paused;
  if (text == "done") return VodStatus::done;
  if (text == "none") return VodStatus::none;
  return VodStatus::error;
}

std::string_view status_name(VodStatus status) {
  switch (status) {
    case VodStatus::queued:
      return "queued";
    case VodStatus::downloading:
      return "downloading";
    case VodStatus::ready:
      return "ready";
    case VodStatus::transcribing:
      return "transcribing";
    case VodStatus::paused:
      return "paused";
    case VodStatus::done:
      return "done";
    case VodStatus::error:
      return "error";
    case VodStatus::none:
      break;
  }
  return "none";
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
    if (end > stretch.start) ranges.emplace_back(stretch.start, end);
  }
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
  std::vector<std::pair<double, double>> merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().second + 0.5)
      merged.back().second = std::max(merged.back().second, range.second);
    else
      merged.push_back(range);
  }
  return merged;
}

}  // namespace wq
