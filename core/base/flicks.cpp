/*
 * Converts between seconds and flicks by one constant factor, checking for NaN and the 64-bit
 * limits before the cast, which is undefined for a double that doesn't fit.
 */
#include "core/base/flicks.h"

#include <cmath>
#include <limits>

namespace wq {

int64_t flicks_from_seconds(double seconds) {
  const double value = std::round(seconds * static_cast<double>(FLICKS));
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // -2^63 itself fits, so only values below it are clamped.
  if (value < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

double seconds_from_flicks(int64_t flicks) {
  return static_cast<double>(flicks) / static_cast<double>(FLICKS);
}

}  // namespace wq
