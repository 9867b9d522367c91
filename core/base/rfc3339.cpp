#include "core/base/rfc3339.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace wq {
namespace {

struct CivilDate {
  int64_t year;
  unsigned month, day;
};

// Proleptic Gregorian date of a count of days since 1970-01-01, in eras of
// 146,097 days.
CivilDate civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<uint64_t>(days - era * 146097);
  const uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t year = static_cast<int64_t>(year_of_era) + era * 400;
  const uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const uint64_t month_index = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  return {month <= 2 ? year + 1 : year, month, day};
}

}  // namespace

std::string format_rfc3339_utc(double unix_seconds) {
  int64_t seconds = 0;
  if (!std::isnan(unix_seconds)) {
    const double rounded = std::round(unix_seconds);
    if (rounded >= 9223372036854775808.0)
      seconds = std::numeric_limits<int64_t>::max();
    else if (rounded < -9223372036854775808.0)
      seconds = std::numeric_limits<int64_t>::min();
    else
      seconds = static_cast<int64_t>(rounded);
  }
  int64_t days = seconds / 86400;
  int64_t second_of_day = seconds % 86400;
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
