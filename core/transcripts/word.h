#pragma once
// One transcribed word with its timing in seconds on the VOD's time axis.

#include <string>

namespace wq {

struct Word {
  std::string text;
  double start = 0;
  double end = 0;
  bool operator==(const Word&) const = default;
};

}  // namespace wq
