/*
 * Turns JSON into rectangles and overlay placements, stopping at the first fault and returning it
 * as the error. Text goes through placed_from_text to placed_from_json, which finds the two parts
 * and leaves the rectangle to rect_from_json. None of these readers applies SCREEN_LIMIT, so a
 * caller has to ask rect_within_limits separately.
 */
#include "desktop/player/screen_request.h"

#include <cmath>
#include <limits>

#include "core/base/json_text.h"

namespace wq {

namespace {

using nlohmann::json;

Result<double> number(const json& value) {
  if (!value.is_number()) return fail(json_invalid_type(value, "f64"));
  return value.get<double>();
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

// A negative integer and one above 4294967295 both reach the second test, so 4294967296 is refused
// as an invalid value. A fraction, even 3.0, is not an integer to the JSON library and is refused
// as a wrong type.
Result<std::uint32_t> u32(const json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(number);
  }
  if (value.is_number_integer()) return fail("invalid value: integer `" + value.dump() + "`, expected u32");
  return fail(json_invalid_type(value, "u32"));
}

Result<Placed> placed_from_json(const json& value) {
  // Both forms only set these pointers, so one set of checks below serves the record and the list.
  // They point into `value` and own nothing.
  const json* rect = nullptr;
  const json* size = nullptr;
  if (value.is_object()) {
    auto found_rect = required_json_field(value, "rect");
    if (!found_rect) return fail(found_rect.error());
    auto found_size = required_json_field(value, "size");
    if (!found_size) return fail(found_size.error());
    rect = *found_rect;
    size = *found_size;
  } else if (value.is_array()) {
    if (value.size() != 2) return fail(invalid_length(value.size(), "struct Placed with 2 elements"));
    rect = &value[0];
    size = &value[1];
  } else {
    return fail(json_invalid_type(value, "struct Placed"));
  }
  auto read_rect = rect_from_json(*rect);
  if (!read_rect) return fail(read_rect.error());
  if (!size->is_array()) return fail(json_invalid_type(*size, "a tuple of size 2"));
  if (size->size() != 2) return fail(invalid_length(size->size(), "a tuple of size 2"));
  auto width = u32((*size)[0]);
  if (!width) return fail(width.error());
  auto height = u32((*size)[1]);
  if (!height) return fail(height.error());
  return Placed{*read_rect, *width, *height};
}

}  // namespace

Result<Rect> rect_from_json(const json& value) {
  // Slot order is x, y, width, height throughout: the names, the list's elements and the final
  // Rect all rely on the same index.
  double fields[4];
  static constexpr const char* names[4] = {"x", "y", "width", "height"};
  if (value.is_object()) {
    for (int i = 0; i < 4; ++i) {
      auto field = required_json_field(value, names[i]);
      if (!field) return fail(field.error());
      auto read = number(**field);
      if (!read) return fail(read.error());
      fields[i] = *read;
    }
  } else if (value.is_array()) {
    if (value.size() != 4) return fail(invalid_length(value.size(), "struct Rect with 4 elements"));
    for (int i = 0; i < 4; ++i) {
      auto read = number(value[i]);
      if (!read) return fail(read.error());
      fields[i] = *read;
    }
  } else {
    return fail(json_invalid_type(value, "struct Rect"));
  }
  return Rect{fields[0], fields[1], fields[2], fields[3]};
}

// The bounds are inclusive and apply to each field alone: x = 8192 with width = 8192 passes,
// though the right edge is then 16384. A NaN fails every comparison and so is refused.
bool rect_within_limits(const Rect& rect) {
  return std::abs(rect.x) <= SCREEN_LIMIT && std::abs(rect.y) <= SCREEN_LIMIT && rect.width >= 0 &&
         rect.width <= SCREEN_LIMIT && rect.height >= 0 && rect.height <= SCREEN_LIMIT;
}

Result<Placed> placed_from_text(std::string_view text) {
  auto parsed = parse_json_refusing_duplicates(text);
  if (!parsed) return fail(parsed.error());
  return placed_from_json(*parsed);
}

}  // namespace wq
