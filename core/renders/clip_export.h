#pragma once
// How a clip or an edit is exported: the encoding the settings choose, the
// FFmpeg output arguments and file extension of each codec, and the check
// that the FFmpeg in use has the encoders an export needs. The settings are
// read again on every call, so a change in the settings dialog applies to
// the next render that starts.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_encoding.h"

namespace wq {

struct Settings;

// mov: a codec of dnxhr or none gives dnxhr, any other is kept; mp4: none
// gives h264. The quality is the set one, else proxy for dnxhr and standard
// for the rest.
ClipEncoding clip_encoding_of(const Settings& settings);
// The same from settings.json; unreadable settings give the defaults.
ClipEncoding clip_encoding_setting(const std::filesystem::path& settings_file);

// "MP4 H.264", "MP4 H.265", "MOV DNxHR", "MOV ProRes".
std::string_view clip_codec_display_name(ClipCodec codec);
// Whether the codec writes MOV files (dnxhr, prores) rather than MP4.
bool is_mov_codec(ClipCodec codec);

// The output arguments of an export, placed after the inputs and filters and
// before the progress and output arguments: no metadata or chapters copied
// from the inputs, then the codec's video and sound encoders (sound only
// without video).
std::vector<std::string> clip_export_args(ClipQuality quality, ClipCodec codec, bool has_video);
// "mp4", "m4a", "mov" or "wav".
std::string_view export_file_extension(ClipCodec codec, bool has_video);

// Whether `encoders` lacks an encoder that `clip_export_args` names for the
// codec (the video one only with video).
bool lacks_clip_encoder(const std::set<std::string>& encoders, ClipCodec codec, bool has_video);

// The encoding unchanged, or the sentence that the FFmpeg at `ffmpeg` can't
// make it ("Wrenquill's ffmpeg can't make …" for setup's own copy in `bin`,
// "Your system's ffmpeg can't make …" otherwise). A probe that fails passes.
Result<ClipEncoding> clip_format_problem(const std::filesystem::path& bin, const std::filesystem::path& ffmpeg,
                                         const ClipEncoding& encoding, bool has_video);
// The settings' encoding after that check.
Result<ClipEncoding> render_encoding(const std::filesystem::path& settings_file, const std::filesystem::path& bin,
                                     const std::filesystem::path& ffmpeg, bool has_video);

}  // namespace wq
