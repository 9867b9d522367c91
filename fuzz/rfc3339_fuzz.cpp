// Fuzzes the date reader with arbitrary bytes: it never crashes, never
// answers a value that isn't finite, and a date written in the canonical
// form with every field in range reads back to the same text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/rfc3339.h"
#include "fuzz/fuzz_require.h"

namespace {

int number(std::string_view text, size_t at, size_t length) {
  int value = 0;
  for (size_t i = at; i < at + length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "YYYY-MM-DDTHH:MM:SSZ", digits only, each field within its range.
bool canonical(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return false;
  const int year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > days[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  const int hour = number(text, 11, 2), minute = number(text, 14, 2), second = number(text, 17, 2);
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto seconds = wq::parse_rfc3339(text);
  if (!seconds) return 0;
  require(std::isfinite(*seconds));
  if (canonical(text)) require(wq::format_rfc3339_utc(*seconds) == text);
  return 0;
}
