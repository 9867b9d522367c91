#pragma once
// Reading what a call of the page names and carries, apart from any socket,
// so the channel's checks can be tested and fuzzed on their own: the command
// name from the call's address, and the JSON record of its arguments.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "desktop/http/http_request.h"

namespace wq {

// The deepest nesting of arrays and objects a call's arguments may have; no
// record of the program comes near it, and deeper values would make copying
// them recurse that deep.
inline constexpr std::size_t kMaxArgumentDepth = 64;

// How deeply arrays and objects nest in JSON text (strings skipped).
std::size_t json_nesting_depth(std::string_view text);

// The arguments of a call: an empty text is an empty record. Refused with a
// sentence: text nested too deeply, text that is not JSON, and an object that
// names one key twice (which of the two would count is a guess, so neither
// does).
Result<nlohmann::json> parse_call_arguments(std::string_view text);

// The command a call names: the percent-decoded rest of "/invoke/<name>",
// query and fragment cut off. Nothing when the path is not a call's, or the
// name is empty or not UTF-8.
std::optional<std::string> call_name_from_target(std::string_view target);

// A header the channel relies on (Host, Origin, the secret, Content-Length):
// its value when the request carries it exactly once. `repeated` is set when
// it came more than once.
std::optional<std::string_view> single_header(const HttpRequest& request, std::string_view name,
                                              bool& repeated);

// The body length of a call: 0 without Content-Length, the value when it is
// one header of 1 to 18 decimal digits; nothing when it is repeated or not a
// plain number.
std::optional<std::uint64_t> strict_body_length(const HttpRequest& request);

// The JSON text of a JSON answer: as the command layer encoded it, or encoded
// here for answers that did not pass through it (the shell's functions).
std::string answer_json_text(const nlohmann::ordered_json& value, const std::string& encoded);

}  // namespace wq
