/*
 * Checks which clip codecs the FFmpeg in use can't export. Each codec maps to a fixed pair of
 * encoder names; the FFmpeg is located, its encoders are probed, and a codec whose pair isn't
 * fully listed counts as missing. The outcome can then be written as JSON.
 */
#include "core/clips/clip_encoders.h"

#include "core/tools/encoder_probe.h"
#include "core/tools/tool_location.h"

namespace wq {

ClipEncoders clip_encoders(ClipCodec codec) {
  switch (codec) {
    case ClipCodec::h264:
      return {"libx264", "aac"};
    case ClipCodec::h265:
      return {"libx265", "aac"};
    case ClipCodec::dnxhr:
      return {"dnxhd", "pcm_s16le"};
    case ClipCodec::prores:
      return {"prores_ks", "pcm_s16le"};
  }
  return {"", ""};
}

bool lacks_clip_encoder(const std::set<std::string>& encoders, ClipCodec codec) {
  const ClipEncoders needed = clip_encoders(codec);
  return !encoders.contains(needed.video) || !encoders.contains(needed.audio);
}

MissingClipCodecs find_missing_clip_codecs(const std::filesystem::path& bin) {
  MissingClipCodecs found;
  auto ffmpeg = locate_ffmpeg(bin);
  if (!ffmpeg) return found;
  // Set before the probe, so a failed probe still tells whose FFmpeg it is.
  found.own = is_managed_ffmpeg(bin, *ffmpeg);
  auto encoders = probe_encoders(*ffmpeg);
  if (!encoders) return found;
  for (const auto& [name, codec] : clip_codec_names)
    if (lacks_clip_encoder(**encoders, codec)) found.missing.push_back(codec);
  return found;
}

nlohmann::ordered_json missing_clip_codecs_json(const MissingClipCodecs& found) {
  nlohmann::ordered_json out;
  // Set up first so that the key is there as [] even when nothing is missing.
  out["missing"] = nlohmann::ordered_json::array();
  for (ClipCodec codec : found.missing) out["missing"].push_back(enum_name(clip_codec_names, codec));
  out["own"] = found.own;
  return out;
}

}  // namespace wq
