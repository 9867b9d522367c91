#include "core/base/json_number.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace wq {

namespace {

// Below this the library writes an exponent ("1e-05"); from 0.001 on it
// writes "0.00…", as written here.
constexpr double kLeast = 1e-3;
// Below this a value in whole microseconds has at most 15 digits.
constexpr double kBeyond = 1e9;

static_assert(std::endian::native == std::endian::little, "the places of a fraction are read as one word");

// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// The count of whole microseconds `magnitude` (in [kLeast, kBeyond)) reads
// as, when the library's digits are surely those of that count.
//
// The library's writer (Grisu2) answers the decimal of fewest digits within
// the value's rounding interval narrowed by its own error, the one nearest
// the value among those of that length. A decimal of at most 15 digits is
// the only one of its length within a double's interval (the interval is at
// most 2^-52 of the value wide, such decimals lie at least 10^-15 of it
// apart), so no shorter one lies there either. When it also lies well
// inside the interval, farther from either end than the writer's error
// (about 2^-61 of the value; 1/32 of half the interval is at least 2^-59),
// it is the one the writer finds. A power of two has a narrower interval
// below it and is left to the writer.
bool whole_micros(double magnitude, uint64_t& micros) {
  const auto bits = std::bit_cast<uint64_t>(magnitude);
  const uint64_t fraction_bits = bits & ((uint64_t{1} << 52) - 1);
  if (fraction_bits == 0) return false;
  // magnitude = significand * 2^-shift exactly, and one unit of the
  // significand is its last place; in the range, 22 <= shift <= 62.
  const uint64_t significand = fraction_bits | (uint64_t{1} << 52);
  const int shift = 1075 - static_cast<int>(bits >> 52);
  // In units of 2^-shift microseconds, exactly: the value, the nearest whole
  // count and how far the value lies from it.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(significand) * 1'000'000;
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  micros = static_cast<uint64_t>((scaled + half) >> shift);
  const unsigned __int128 whole = static_cast<unsigned __int128>(micros) << shift;
  const unsigned __int128 off = scaled > whole ? scaled - whole : whole - scaled;
  // Half the interval is half a last place: 500,000 units of 2^-shift
  // microseconds.
  return off < 500'000 / 32 * 31;
}

}  // namespace

char* write_json_number(char* out, double value) {
  const double magnitude = std::fabs(value);
  uint64_t micros = 0;
  if (!(magnitude >= kLeast && magnitude < kBeyond) || !whole_micros(magnitude, micros))
    return nlohmann::detail::to_chars(out, out + kJsonNumberRoom, value);
  if (value < 0) *out++ = '-';
  const uint64_t whole = micros / 1'000'000;
  const auto fraction = static_cast<uint32_t>(micros % 1'000'000);
  out = std::to_chars(out, out + 20, whole).ptr;
  *out++ = '.';
  if (fraction == 0) {
    *out++ = '0';
    return out;
  }
  // The six places of the fraction, then as many as are left without the
  // zeros at its end: in little-endian order, those are the word's highest
  // bytes once each digit's '0' is taken away.
  char places[8] = {};
  std::memcpy(places, kDigitPairs.data() + 2 * (fraction / 10'000), 2);
  std::memcpy(places + 2, kDigitPairs.data() + 2 * (fraction / 100 % 100), 2);
  std::memcpy(places + 4, kDigitPairs.data() + 2 * (fraction % 100), 2);
  uint64_t word = 0;
  std::memcpy(&word, places, sizeof word);
  const auto kept = static_cast<size_t>(8 - std::countl_zero(word - 0x3030'3030'3030) / 8);
  std::memcpy(out, places, sizeof places);
  return out + kept;
}

}  // namespace wq
