#pragma once
// Numbers written into FFmpeg's command lines, never in the user's locale.

#include <charconv>
#include <string>

namespace wq {

// `value` with exactly six decimals ("12.500000").
inline std::string six_decimals(double value) {
  char text[400];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, written.ptr);
}

// The shortest decimal that reads back as the same number, never with an
// exponent, and without a fraction when the number is whole ("2", "1.25").
inline std::string shortest_decimal(double value) {
  char text[400];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

}  // namespace wq
