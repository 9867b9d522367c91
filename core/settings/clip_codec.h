#pragma once
// The codec and quality of a clip's render: the settings choose the default,
// each render records its own.

#include "core/base/enum_names.h"

namespace wq {

enum class ClipCodec { h264, h265, dnxhr, prores };
enum class ClipQuality { proxy, standard, high };

inline constexpr EnumName<ClipCodec> clip_codec_names[] = {
    {"h264", ClipCodec::h264}, {"h265", ClipCodec::h265}, {"dnxhr", ClipCodec::dnxhr}, {"prores", ClipCodec::prores}};
inline constexpr EnumName<ClipQuality> clip_quality_names[] = {
    {"proxy", ClipQuality::proxy}, {"standard", ClipQuality::standard}, {"high", ClipQuality::high}};

}  // namespace wq
