#pragma once
// Reading whole numbers out of names: file names that carry an id, make
// number or version, and settings written as text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace wq {

// The text as a signed decimal integer of `Integer`'s width: one optional
// "+" or "-", then one or more ASCII digits, nothing else, no overflow.
template <typename Integer>
std::optional<Integer> parse_decimal(std::string_view text);

inline std::optional<std::int64_t> parse_int64(std::string_view text) {
  return parse_decimal<std::int64_t>(text);
}

}  // namespace wq
