/*
 * Turns times in seconds into whole milliseconds and joins them with the VOD id into the key that
 * names footage.
 */
#include "core/footage/footage_key.h"

#include <cmath>
#include <limits>

namespace wq {

std::int64_t footage_millis(double seconds) {
  double millis = std::round(seconds * 1000.0);
  if (std::isnan(millis)) return 0;
  // 2^63 is the first double above the largest 64-bit value.
  if (millis >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (millis <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  // The checks above must come first: casting NaN or an out-of-range double to an integer is
  // undefined.
  return static_cast<std::int64_t>(millis);
}

std::string footage_key(std::int64_t vod_id, double start, double end) {
  return std::to_string(vod_id) + "-" + std::to_string(footage_millis(start)) + "-" +
         std::to_string(footage_millis(end));
}

}  // namespace wq
