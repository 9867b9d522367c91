#pragma once
// Dates stored as RFC 3339 text in UTC.

#include <optional>
#include <string>
#include <string_view>

namespace wq {

// "YYYY-MM-DDTHH:MM:SSZ" for Unix seconds, rounded half away from zero;
// NaN gives the epoch, values past the 64-bit range are clamped to it.
std::string format_rfc3339_utc(double unix_seconds);

// The instant of "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" as Unix
// seconds, fields read at fixed byte offsets. Day, hour, minute and second
// are added as they stand (the 30th of February is the 1st of March); the
// month must be 1 to 12, the zone's hours 0 to 23 and minutes 0 to 59. None
// for anything else; never throws.
std::optional<double> parse_rfc3339(std::string_view text);

}  // namespace wq
