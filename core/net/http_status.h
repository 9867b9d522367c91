#pragma once
// HTTP status codes as people read them: "404 Not Found".

#include <optional>
#include <string>
#include <string_view>

namespace wq {

// The standard reason phrase of a registered status code (RFC 9110 and the
// IANA registry); none for any other code.
std::optional<std::string_view> standard_reason_phrase(long status);

// The code, a space and its standard phrase; "<unknown status code>" stands
// in for the phrase of an unregistered code.
std::string status_with_reason(long status);

}  // namespace wq
