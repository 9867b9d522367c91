/*
 * Tests each known codec against the encoders the located FFmpeg reports and turns the result into
 * JSON.
 */
#include "core/renders/clip_encoders.h"

#include "core/renders/clip_export.h"
#include "core/tools/encoder_probe.h"
#include "core/tools/tool_location.h"

namespace wq {

MissingClipCodecs find_missing_clip_codecs(const std::filesystem::path& bin) {
  MissingClipCodecs found;
  auto ffmpeg = locate_ffmpeg(bin);
  if (!ffmpeg) return found;
  // Settled before the probe, so a failed probe still reports whose FFmpeg it is.
  found.own = is_managed_ffmpeg(bin, *ffmpeg);
  auto encoders = probe_encoders(*ffmpeg);
  if (!encoders) return found;
  for (const auto& [name, codec] : clip_codec_names)
    if (lacks_clip_encoder(**encoders, codec, true)) found.missing.push_back(codec);
  return found;
}

nlohmann::ordered_json missing_clip_codecs_json(const MissingClipCodecs& found) {
  nlohmann::ordered_json out;
  // Created up front so that no missing codecs gives [] and not null.
  out["missing"] = nlohmann::ordered_json::array();
  for (ClipCodec codec : found.missing) out["missing"].push_back(enum_name(clip_codec_names, codec));
  out["own"] = found.own;
  return out;
}

}  // namespace wq
