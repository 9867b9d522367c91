/*
 * Turns the export settings into a codec and quality, and those into FFmpeg arguments and a file
 * extension. The encoder check builds the same argument list an export uses and looks up the
 * encoder names in it, so a codec's encoders are named in one place only. A render goes through
 * `render_encoding`, which reads the settings, settles the codec and then asks the probe.
 */
#include "core/renders/clip_export.h"

#include <algorithm>

#include "core/settings/settings.h"
#include "core/tools/encoder_probe.h"
#include "core/tools/tool_location.h"

namespace wq {
namespace {

std::string_view crf_of(ClipCodec codec, ClipQuality quality) {
  const bool h264 = codec == ClipCodec::h264;
  switch (quality) {
    case ClipQuality::proxy:
      return h264 ? "23" : "26";
    case ClipQuality::standard:
      return h264 ? "18" : "22";
    case ClipQuality::high:
      return h264 ? "14" : "18";
  }
  return "18";
}

// Meant for the two MOV codecs: DNxHR profiles go by name, ProRes ones by number.
std::string_view profile_of(ClipCodec codec, ClipQuality quality) {
  const bool dnxhr = codec == ClipCodec::dnxhr;
  switch (quality) {
    case ClipQuality::proxy:
      return dnxhr ? "dnxhr_lb" : "0";
    case ClipQuality::standard:
      return dnxhr ? "dnxhr_sq" : "1";
    case ClipQuality::high:
      return dnxhr ? "dnxhr_hq" : "3";
  }
  return "1";
}

// The encoder named after `flag`, or none.
std::optional<std::string> encoder_after(const std::vector<std::string>& args, std::string_view flag) {
  const auto found = std::ranges::find(args, flag);
  // A flag that comes last has no value, and reading past it would be out of bounds.
  if (found == args.end() || found + 1 == args.end()) return std::nullopt;
  return *(found + 1);
}

}  // namespace

ClipEncoding clip_encoding_of(const Settings& settings) {
  ClipCodec codec = settings.clip_codec.value_or(ClipCodec::h264);
  if (settings.clip_format == ClipFormat::mov && (!settings.clip_codec || codec == ClipCodec::dnxhr))
    codec = ClipCodec::dnxhr;
  // Has to follow the codec choice: mov with nothing else set has just become dnxhr and so falls
  // back to proxy, while mov with h264 falls back to standard.
  const ClipQuality fallback = codec == ClipCodec::dnxhr ? ClipQuality::proxy : ClipQuality::standard;
  return {codec, settings.clip_quality.value_or(fallback)};
}

ClipEncoding clip_encoding_setting(const std::filesystem::path& settings_file) {
  return clip_encoding_of(read_settings(settings_file));
}

std::string_view clip_codec_display_name(ClipCodec codec) {
  switch (codec) {
    case ClipCodec::h264:
      return "MP4 H.264";
    case ClipCodec::h265:
      return "MP4 H.265";
    case ClipCodec::dnxhr:
      return "MOV DNxHR";
    case ClipCodec::prores:
      return "MOV ProRes";
  }
  return "MP4 H.264";
}

bool is_mov_codec(ClipCodec codec) {
  return codec == ClipCodec::dnxhr || codec == ClipCodec::prores;
}

std::vector<std::string> clip_export_args(ClipQuality quality, ClipCodec codec, bool has_video) {
  std::vector<std::string> args = {"-map_metadata", "-1", "-map_chapters", "-1"};
  auto add = [&](std::initializer_list<std::string_view> more) {
    for (std::string_view each : more) args.emplace_back(each);
  };
  const bool mov = is_mov_codec(codec);
  // Sound alone returns early, so the quality has no effect on it. The container is named with -f
  // and doesn't hang on the output's file name.
  if (!has_video) {
    if (mov)
      add({"-c:a", "pcm_s16le", "-f", "wav"});
    else
      add({"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"});
    return args;
  }
  switch (codec) {
    case ClipCodec::h264:
      // The expression forces a key frame about every second: after three forced ones, the next is
      // the first frame at or past 3 s.
      add({"-c:v", "libx264", "-preset", "veryfast", "-crf", crf_of(codec, quality), "-pix_fmt", "yuv420p",
           "-force_key_frames", "expr:gte(t,n_forced*1)"});
      break;
    case ClipCodec::h265:
      // The hvc1 tag is the one Apple's players expect for H.265 in MP4. x265 logs on its own, so
      // its level is set separately.
      add({"-c:v", "libx265", "-preset", "fast", "-crf", crf_of(codec, quality), "-pix_fmt", "yuv420p",
           "-tag:v", "hvc1", "-x265-params", "log-level=error", "-force_key_frames",
           "expr:gte(t,n_forced*1)"});
      break;
    case ClipCodec::dnxhr:
      // FFmpeg has no separate DNxHR encoder; dnxhd produces it when given a dnxhr profile.
      add({"-c:v", "dnxhd", "-profile:v", profile_of(codec, quality), "-pix_fmt", "yuv422p"});
      break;
    case ClipCodec::prores:
      add({"-c:v", "prores_ks", "-profile:v", profile_of(codec, quality), "-pix_fmt", "yuv422p10le"});
      break;
  }
  if (mov)
    add({"-c:a", "pcm_s16le", "-f", "mov"});
  else
    add({"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"});
  return args;
}

std::string_view export_file_extension(ClipCodec codec, bool has_video) {
  if (is_mov_codec(codec)) return has_video ? "mov" : "wav";
  return has_video ? "mp4" : "m4a";
}

bool lacks_clip_encoder(const std::set<std::string>& encoders, ClipCodec codec, bool has_video) {
  // Any quality would do here, since it changes the CRF or profile but not the encoder names.
  const auto args = clip_export_args(ClipQuality::standard, codec, has_video);
  if (has_video) {
    const auto video = encoder_after(args, "-c:v");
    if (video && !encoders.contains(*video)) return true;
  }
  const auto audio = encoder_after(args, "-c:a");
  return audio && !encoders.contains(*audio);
}

Result<ClipEncoding> clip_format_problem(const std::filesystem::path& bin, const std::filesystem::path& ffmpeg,
                                         const ClipEncoding& encoding, bool has_video) {
  const auto encoders = probe_encoders(ffmpeg);
  // Only a list that was actually read can refuse an export; without one, FFmpeg itself gets to
  // try.
  if (!encoders || !lacks_clip_encoder(**encoders, encoding.codec, has_video)) return encoding;
  const std::string whose = is_managed_ffmpeg(bin, ffmpeg) ? "Wrenquill's" : "Your system's";
  return fail(whose + " ffmpeg can't make " + std::string(clip_codec_display_name(encoding.codec)) +
              ". Pick another format in Settings › Encoding.");
}

Result<ClipEncoding> render_encoding(const std::filesystem::path& settings_file, const std::filesystem::path& bin,
                                     const std::filesystem::path& ffmpeg, bool has_video) {
  return clip_format_problem(bin, ffmpeg, clip_encoding_setting(settings_file), has_video);
}

}  // namespace wq
