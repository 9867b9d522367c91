#pragma once
// The codec and quality of a clip's render: the settings choose the default,
// each render records its own.

#include <optional>
#include <string_view>

namespace wq {

enum class ClipCodec { h264, h265, dnxhr, prores };
enum class ClipQuality { proxy, standard, high };

std::string_view clip_codec_name(ClipCodec codec);
std::string_view clip_quality_name(ClipQuality quality);
// Exact names, case included.
std::optional<ClipCodec> parse_clip_codec(std::string_view text);
std::optional<ClipQuality> parse_clip_quality(std::string_view text);

}  // namespace wq
