/*
 * Converts a render's codec and quality, and its status, between values and stored text. Writing
 * gives one compact object; parsing takes an object or a two-element array, and both shapes end in
 * the same check of types and names, which fails with a message naming the problem. The reader for
 * the stored column drops that message and gives none instead.
 */
#include "core/clips/clip_encoding.h"

#include "core/base/json_text.h"

namespace wq {
namespace {

constexpr EnumName<RenderStatus> render_status_names[] = {{"waiting", RenderStatus::waiting},
                                                            {"cutting", RenderStatus::cutting},
                                                            {"ready", RenderStatus::ready},
                                                            {"error", RenderStatus::error}};

Error unknown_variant(const std::string& text, std::string_view expected) {
  return Error("unknown variant `" + text + "`, expected " + std::string(expected));
}

// Both types are checked before either name, so an unknown codec next to a numeric quality reports
// the quality's type.
Result<ClipEncoding> encoding_from(const nlohmann::json& codec, const nlohmann::json& quality) {
  if (!codec.is_string()) return fail(json_invalid_type(codec, "enum ClipCodec"));
  if (!quality.is_string()) return fail(json_invalid_type(quality, "enum ClipQuality"));
  const auto codec_value = parse_enum(clip_codec_names, codec.get<std::string>());
  if (!codec_value)
    return fail(unknown_variant(codec.get<std::string>(), "one of " + enum_names_listed(clip_codec_names)));
  const auto quality_value = parse_enum(clip_quality_names, quality.get<std::string>());
  if (!quality_value)
    return fail(unknown_variant(quality.get<std::string>(), "one of " + enum_names_listed(clip_quality_names)));
  return ClipEncoding{*codec_value, *quality_value};
}

}  // namespace

std::string clip_encoding_json(const ClipEncoding& encoding) {
  std::string out = R"({"codec":)";
  append_json_string(out, enum_name(clip_codec_names, encoding.codec));
  out += R"(,"quality":)";
  append_json_string(out, enum_name(clip_quality_names, encoding.quality));
  out += '}';
  return out;
}

Result<ClipEncoding> parse_clip_encoding(std::string_view text) {
  // Repeated keys are refused while parsing, because an object built from them would keep just one
  // value and hide the conflict.
  auto document = parse_json_refusing_duplicates(text);
  if (!document) return fail(std::move(document.error()));
  if (document->is_array()) {
    // The elements are read by position, so exactly two must be there before they are indexed:
    // ["h264"] fails with "invalid length 1, expected 2 elements".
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

// Can't fail: text outside the table, such as "Ready" with a capital, gives the same value as a
// stored "error".
RenderStatus parse_render_status(std::string_view text) {
  return parse_enum(render_status_names, text).value_or(RenderStatus::error);
}

std::string_view render_status_name(RenderStatus status) {
  return enum_name(render_status_names, status);
}

}  // namespace wq
