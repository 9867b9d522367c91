#include "core/clips/clip_encoding.h"

#include "core/base/json_text.h"

namespace wq {
namespace {

constexpr std::string_view codec_names[] = {"h264", "h265", "dnxhr", "prores"};
constexpr std::string_view quality_names[] = {"proxy", "standard", "high"};

Error unknown_variant(const std::string& text, std::string_view expected) {
  return Error("unknown variant `" + text + "`, expected " + std::string(expected));
}

Result<ClipEncoding> encoding_from(const nlohmann::json& codec, const nlohmann::json& quality) {
  if (!codec.is_string()) return fail(json_invalid_type(codec, "enum ClipCodec"));
  if (!quality.is_string()) return fail(json_invalid_type(quality, "enum ClipQuality"));
  const auto codec_value = parse_clip_codec(codec.get<std::string>());
  if (!codec_value)
    return fail(unknown_variant(codec.get<std::string>(), "one of `h264`, `h265`, `dnxhr`, `prores`"));
  const auto quality_value = parse_clip_quality(quality.get<std::string>());
  if (!quality_value)
    return fail(unknown_variant(quality.get<std::string>(), "one of `proxy`, `standard`, `high`"));
  return ClipEncoding{*codec_value, *quality_value};
}

}  // namespace

std::string_view clip_codec_name(ClipCodec codec) {
  return codec_names[static_cast<int>(codec)];
}
std::string_view clip_quality_name(ClipQuality quality) {
  return quality_names[static_cast<int>(quality)];
}

std::optional<ClipCodec> parse_clip_codec(std::string_view text) {
  for (int i = 0; i < 4; ++i)
    if (text == codec_names[i]) return static_cast<ClipCodec>(i);
  return std::nullopt;
}

std::optional<ClipQuality> parse_clip_quality(std::string_view text) {
  for (int i = 0; i < 3; ++i)
    if (text == quality_names[i]) return static_cast<ClipQuality>(i);
  return std::nullopt;
}

std::string clip_encoding_json(const ClipEncoding& encoding) {
  std::string out = R"({"codec":)";
  append_json_string(out, clip_codec_name(encoding.codec));
  out += R"(,"quality":)";
  append_json_string(out, clip_quality_name(encoding.quality));
  out += '}';
  return out;
}

Result<ClipEncoding> parse_clip_encoding(std::string_view text) {
  auto document = parse_json_refusing_duplicates(text);
  if (!document) return fail(std::move(document.error()));
  if (document->is_array()) {
    if (document->size() != 2)
      return fail("invalid length " + std::to_string(document->size()) + ", expected 2 elements");
    return encoding_from((*document)[0], (*document)[1]);
  }
  if (!document->is_object()) return fail(json_invalid_type(*document, "struct ClipEncoding"));
  const auto codec = document->find("codec");
  if (codec == document->end()) return fail("missing field `codec`");
  const auto quality = document->find("quality");
  if (quality == document->end()) return fail("missing field `quality`");
  return encoding_from(*codec, *quality);
}

std::optional<ClipEncoding> read_render_encoding(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto encoding = parse_clip_encoding(*text);
  if (!encoding) return std::nullopt;
  return *encoding;
}

RenderStatus parse_render_status(std::string_view text) {
  if (text == "waiting") return RenderStatus::waiting;
  if (text == "cutting") return RenderStatus::cutting;
  if (text == "ready") return RenderStatus::ready;
  return RenderStatus::error;
}

std::string_view render_status_name(RenderStatus status) {
  switch (status) {
    case RenderStatus::waiting:
      return "waiting";
    case RenderStatus::cutting:
      return "cutting";
    case RenderStatus::ready:
      return "ready";
    case RenderStatus::error:
      break;
  }
  return "error";
}

}  // namespace wq
