#pragma once
// Which clip codecs the FFmpeg in use can't export, for the settings dialog:
// each codec is tested with video at standard quality, by the encoders its
// export arguments name (clip_export.h).

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/settings/clip_codec.h"

namespace wq {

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
