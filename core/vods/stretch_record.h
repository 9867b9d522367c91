#pragma once
// A stretch (a transcription request over a time range of a VOD) as the
// library reads it, the status shared by stretches and VODs, and the merged
// time ranges that a VOD's stretches already cover.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/enum_names.h"

namespace wq {

// Declared in this order; "none" belongs to a VOD only.
enum class VodStatus { queued, downloading, ready, transcribing, paused, done, error, none };

inline constexpr EnumName<VodStatus> vod_status_names[] = {
    {"queued", VodStatus::queued}, {"downloading", VodStatus::downloading}, {"ready", VodStatus::ready},
    {"transcribing", VodStatus::transcribing}, {"paused", VodStatus::paused}, {"done", VodStatus::done},
    {"error", VodStatus::error}, {"none", VodStatus::none}};

// Exact names; every other text (in any other case too) reads as error.
VodStatus parse_status(std::string_view text);
std::string_view status_name(VodStatus status);

struct StretchRecord {
  int64_t id = 0;
  int64_t vod_id = 0;
  double start = 0;           // seconds from the start of the VOD
  std::optional<double> end;  // none: to the end of the VOD
  VodStatus status = VodStatus::queued;
  double progress = 0;            // 0 to 1
  std::optional<double> reached;  // seconds up to which transcript lines are stored
  std::optional<std::string> error;
  std::optional<std::string> model;       // speech model, or "imported"
  std::optional<std::string> audio_file;  // the stretch's extracted audio, when recorded
};

// The ranges the stretches cover (done ones from start to end, open ones up to
// their reached), sorted and merged across gaps of at most 0.5 s; an open end
// is +infinity.
std::vector<std::pair<double, double>> transcribed_ranges(const std::vector<StretchRecord>& stretches);

}  // namespace wq
