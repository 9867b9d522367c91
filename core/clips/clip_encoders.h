#pragma once
// Whether the FFmpeg in use can export each clip codec: the video and the
// audio encoder an export of that codec needs, looked up in the encoders
// the FFmpeg lists.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/clips/clip_codec.h"

namespace wq {

// The encoders an export in `codec` runs: video, then audio.
struct ClipEncoders {
  const char* video;
  const char* audio;
};
ClipEncoders clip_encoders(ClipCodec codec);

// Whether `encoders` lacks the video or the audio encoder of `codec`.
bool lacks_clip_encoder(const std::set<std::string>& encoders, ClipCodec codec);

struct MissingClipCodecs {
  std::vector<ClipCodec> missing;  // in the order h264, h265, dnxhr, prores
  bool own = true;                 // the FFmpeg in use is setup's own (or there is none)
};

// Finds the FFmpeg in use (the bin folder first, then PATH) and the codecs
// it can't export. Nothing counts as missing when there is no FFmpeg or
// its encoders can't be learnt. Blocking: may run FFmpeg.
MissingClipCodecs find_missing_clip_codecs(const std::filesystem::path& bin);

// {"missing":[...],"own":...}
nlohmann::ordered_json missing_clip_codecs_json(const MissingClipCodecs& found);

}  // namespace wq
