#pragma once
// What a slice worker of a sliced chat download sends to the download: the
// messages it has settled, the position from which its slice goes on, and
// how far through the slice it is.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/chat/chat_records.h"

namespace wq {

struct SliceBatch {
  std::vector<ChatMessage> messages;
  std::uint64_t slice = 0;
  // Where the slice continues: an offset into the video (Twitch) or a
  // cursor in Unix microseconds (Kick); the slice's complete marker once done.
  double resume = 0;
  double progress = 0;  // 0 to 1
};

// A Twitch slice resumes forwards, so its complete marker is the largest
// position; a Kick slice walks backwards in time, so its marker is the
// smallest.
inline constexpr double kTwitchSliceComplete = std::numeric_limits<double>::max();
inline constexpr double kKickSliceComplete = std::numeric_limits<double>::lowest();

// The number cut toward zero to a signed 64-bit whole number, the nearest
// end of the range beyond it, 0 for not a number.
inline std::int64_t cut_to_int64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace wq
