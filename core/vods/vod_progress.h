#pragma once
// A VOD's transcription state as derived from its stretches: which stretch is
// current, the status, progress and error shown, how much is transcribed, how
// many requests wait, and whether some words come from an old speech model.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/vods/stretch_record.h"

namespace wq {

enum class TranscribedState { none, some, all };

struct VodProgress {
  VodStatus status = VodStatus::none;
  double progress = 0;
  std::optional<std::string> error;
  std::optional<int64_t> stretch;  // the current stretch
  TranscribedState transcribed = TranscribedState::none;
  uint64_t waiting = 0;
  bool outdated = false;
};

// The speech models whose words are current, besides "imported".
inline constexpr const char* CURRENT_SPEECH_MODELS[] = {"parakeet-tdt-0.6b-v3-fp16",
                                                        "parakeet-tdt-0.6b-v3-int8wo"};

// `stretches` must be sorted by id.
VodProgress derive_vod_progress(const std::vector<StretchRecord>& stretches, std::optional<double> duration,
                                bool has_segments);

}  // namespace wq
