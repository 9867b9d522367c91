#pragma once
// Reading what the page sends about the screen: a rectangle of the page
// (`Rect`, a record or a list of four numbers) and an overlay's placement
// (`Placed`, read from the `overlay` header of `set_screen_overlay`), with
// the reader's refusals worded as the command layer words them; and the
// bounds every place and size that reaches the screen must keep.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "player/compose.h"

namespace wq {

// The largest coordinate or size the screen takes: CSS pixels for
// rectangles, pixels for an overlay.
inline constexpr double SCREEN_LIMIT = 8192;

// A `Rect` from JSON: {"x", "y", "width", "height"} in any order (other keys
// ignored) or [x, y, width, height]; every value any JSON number.
Result<Rect> rect_from_json(const nlohmann::json& value);

// Whether a rectangle lies within the screen's bounds: |x|, |y| ≤ 8192 and
// 0 ≤ width, height ≤ 8192.
bool rect_within_limits(const Rect& rect);

struct Placed {
  Rect rect;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A `Placed` from the header's text: one JSON value, {"rect", "size"} or
// [rect, size], `size` a list of two u32; white space may surround it.
Result<Placed> placed_from_text(std::string_view text);

}  // namespace wq
