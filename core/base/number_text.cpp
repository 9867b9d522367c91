#include "core/base/number_text.h"

#include <charconv>

namespace wq {

std::string fixed_decimal(double value, int places) {
  // Room for the largest double written out in full, with its fraction.
  char text[400];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places);
  if (error != std::errc()) return shortest_decimal(value);
  return std::string(text, end);
}

std::string shortest_decimal(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace wq
