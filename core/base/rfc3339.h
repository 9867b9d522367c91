#pragma once
// Dates stored as RFC 3339 text in UTC.

#include <string>

namespace wq {

// "YYYY-MM-DDTHH:MM:SSZ" for Unix seconds, rounded half away from zero;
// NaN gives the epoch, values past the 64-bit range are clamped to it.
std::string format_rfc3339_utc(double unix_seconds);

}  // namespace wq
