#pragma once
// The codec and quality chosen for a clip's render, stored in
// renders.encoding as {"codec":"h264","quality":"standard"}.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/settings/clip_codec.h"

namespace wq {

struct ClipEncoding {
  ClipCodec codec = ClipCodec::h264;
  ClipQuality quality = ClipQuality::standard;
  bool operator==(const ClipEncoding&) const = default;
};

// The compact column text, codec first.
std::string clip_encoding_json(const ClipEncoding& encoding);

// Reads an object with both keys in any order (other keys skipped) or a
// [codec, quality] array; a missing or repeated key or an unknown name fails.
Result<ClipEncoding> parse_clip_encoding(std::string_view text);

// The column as a clip record carries it: none when NULL or unreadable.
std::optional<ClipEncoding> read_render_encoding(std::optional<std::string_view> text);

enum class RenderStatus { waiting, cutting, ready, error };

// "waiting", "cutting", "ready"; every other text reads as error.
RenderStatus parse_render_status(std::string_view text);
std::string_view render_status_name(RenderStatus status);

}  // namespace wq
