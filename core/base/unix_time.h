#pragma once
// The current time in whole Unix seconds; 0 when the clock reads before 1970.

#include <chrono>
#include <cstdint>

namespace wq {

inline int64_t unix_now_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace wq
