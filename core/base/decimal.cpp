/*
 * Takes off one sign by hand, reads the digits as an unsigned magnitude and checks that against
 * the signed range before applying the sign.
 */
#include "core/base/decimal.h"

#include <charconv>
#include <limits>
#include <type_traits>

namespace wq {

template <typename Integer>
std::optional<Integer> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  // The digits are read as a magnitude so that the smallest value, whose
  // magnitude does not fit, still parses.
  using Magnitude = std::make_unsigned_t<Integer>;
  Magnitude magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Digits followed by anything else stop the parse early, so "5a" gives none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr Magnitude largest = static_cast<Magnitude>(std::numeric_limits<Integer>::max());
  if (!negative) {
    if (magnitude > largest) return std::nullopt;
    return static_cast<Integer>(magnitude);
  }
  // For int32_t, "-2147483648" passes here and "-2147483649" does not.
  if (magnitude > largest + 1) return std::nullopt;
  if (magnitude == largest + 1) return std::numeric_limits<Integer>::min();
  // The magnitude is at most `largest` by now, so neither the cast nor the negation can overflow.
  return static_cast<Integer>(-static_cast<Integer>(magnitude));
}

template std::optional<std::int32_t> parse_decimal<std::int32_t>(std::string_view);
template std::optional<std::int64_t> parse_decimal<std::int64_t>(std::string_view);

}  // namespace wq
