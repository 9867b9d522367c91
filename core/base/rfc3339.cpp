/*
 * Converts between Unix seconds and RFC 3339 text with integer calendar arithmetic, without using
 * the process's time zone. Formatting rounds to whole seconds, splits them into days and a second
 * of the day, and turns the days into a date. Parsing reads the fields, then the optional
 * fraction, then the zone, and joins them through days_from_civil, the inverse of civil_from_days.
 */
#include "core/base/rfc3339.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace wq {
namespace {

struct CivilDate {
  int64_t year;
  unsigned month, day;
};

// Proleptic Gregorian date of a count of days since 1970-01-01, in eras of
// 146,097 days.
CivilDate civil_from_days(int64_t days) {
  // Makes 0000-03-01 day 0. With years that start in March the leap day comes last and shifts no
  // other month.
  days += 719468;
  // Division truncates toward zero, so negative days are moved first to round down: day -1 falls
  // in era -1, as its day 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<uint64_t>(days - era * 146097);
  // Takes out the leap days passed so far, so a leap year's last day stays in its year: day 1460
  // gives 1459 / 365 = 3, not 4.
  const uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t year = static_cast<int64_t>(year_of_era) + era * 400;
  const uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Counts months from March as 0: day 30 gives 152 / 153 = 0, day 31 gives 157 / 153 = 1, April.
  const uint64_t month_index = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  return {month <= 2 ? year + 1 : year, month, day};
}

// Days from 1970-01-01 to the proleptic Gregorian date; the day is taken as
// it stands, so days past the month's end run into the next month.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  // January and February belong to the year before, matching the March start in civil_from_days.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A whole number written as digits with an optional leading sign ("-" only
// where `minus` allows it); none for anything else or past the range.
std::optional<int64_t> signed_whole(std::string_view text, bool minus = true) {
  bool negative = false;
  // A "-" that isn't allowed stays in the text and fails the digit check below.
  if (!text.empty() && (text.front() == '+' || (minus && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!is_digit(c)) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The digits were read without their sign, so the value is at most the largest int64_t and
  // negating it can't overflow.
  return negative ? -value : value;
}

std::optional<int64_t> field(std::string_view text, size_t offset, size_t length) {
  // Checked first, because substr would shorten a field that is cut off and throw for an offset
  // past the end.
  if (text.size() < offset + length) return std::nullopt;
  return signed_whole(text.substr(offset, length));
}

// The zone after the seconds and fraction: "Z", or "+hh:mm" / "-hh:mm" in
// seconds east of UTC.
std::optional<int64_t> zone_offset(std::string_view zone) {
  if (zone == "Z") return 0;
  if (zone.empty() || (zone.front() != '+' && zone.front() != '-')) return std::nullopt;
  const int64_t sign = zone.front() == '+' ? 1 : -1;
  zone.remove_prefix(1);
  const size_t colon = zone.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hours = signed_whole(zone.substr(0, colon), false);
  const auto minutes = signed_whole(zone.substr(colon + 1), false);
  // The hours and minutes can't be negative, as signed_whole refused a minus, so only the upper
  // bounds are tested.
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return sign * (*hours * 3600 + *minutes * 60);
}

}  // namespace

std::optional<double> parse_rfc3339(std::string_view text) {
  const auto year = field(text, 0, 4);
  const auto month = field(text, 5, 2);
  const auto day = field(text, 8, 2);
  const auto hour = field(text, 11, 2);
  const auto minute = field(text, 14, 2);
  const auto second = field(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The fields read above reach byte 18, so indexes 4 and 10 exist. More than 19 bytes are needed
  // for rest.front() below.
  if (text[4] != '-' || text[10] != 'T' || text.size() <= 19 || *month < 1 || *month > 12)
    return std::nullopt;

  double fraction = 0;
  std::string_view rest = text.substr(19);
  if (rest.front() == '.') {
    size_t digits = 1;
    while (digits < rest.size() && is_digit(rest[digits])) ++digits;
    // from_chars expects a "." in any locale. A point without digits gives "0.", which leaves the
    // fraction at 0.
    const std::string decimal = "0." + std::string(rest.substr(1, digits - 1));
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
    rest.remove_prefix(digits);
  }
  const auto offset = zone_offset(rest);
  if (!offset) return std::nullopt;
  // The offset counts seconds east of UTC, so it is subtracted: midnight at +01:00 is 23:00 UTC
  // the day before.
  const int64_t seconds =
      days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - *offset;
  return static_cast<double>(seconds) + fraction;
}

std::string format_rfc3339_utc(double unix_seconds) {
  int64_t seconds = 0;
  if (!std::isnan(unix_seconds)) {
    const double rounded = std::round(unix_seconds);
    // This is 2 to the power 63. Casting a double outside the range of int64_t is undefined, so
    // such values are clamped before the cast.
    if (rounded >= 9223372036854775808.0)
      seconds = std::numeric_limits<int64_t>::max();
    else if (rounded < -9223372036854775808.0)
      seconds = std::numeric_limits<int64_t>::min();
    else
      seconds = static_cast<int64_t>(rounded);
  }
  int64_t days = seconds / 86400;
  int64_t second_of_day = seconds % 86400;
  // The remainder takes the sign of the seconds: -1 gives day 0 and second -1, corrected here to
  // day -1 and second 86399.
  if (second_of_day < 0) {
    second_of_day += 86400;
    days -= 1;
  }
  const CivilDate date = civil_from_days(days);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<long long>(second_of_day / 3600), static_cast<long long>(second_of_day / 60 % 60),
                static_cast<long long>(second_of_day % 60));
  return buffer;
}

}  // namespace wq
