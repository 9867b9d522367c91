#pragma once
// A piece of the media's sound as the speech engine takes it: 16 kHz mono
// 32-bit float samples from -1 to 1.

#include <cstddef>
#include <vector>

namespace wq {

inline constexpr std::size_t SAMPLE_RATE = 16000;

struct AudioWindow {
  std::size_t first_sample = 0;  // index in the whole decoded sound
  std::vector<float> samples;
};

}  // namespace wq
