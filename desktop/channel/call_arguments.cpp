/*
 * Turns the raw parts of a page's call into checked values: its name from the target, its
 * arguments from JSON text and its body length from the headers. Malformed input comes back as an
 * empty optional or an error sentence. The last function goes the other way and produces an
 * answer's JSON text.
 */
#include "desktop/channel/call_arguments.h"

#include <algorithm>

#include "core/base/json_text.h"
#include "core/base/percent_decode.h"
#include "core/base/utf8.h"

namespace wq {

std::size_t json_nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character, so the quote in \" doesn't end the string and brackets after
      // it stay uncounted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Opening brackets raise the depth before it is compared, so "[{}]" gives 2.
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

Result<nlohmann::json> parse_call_arguments(std::string_view text) {
  if (text.empty()) return nlohmann::json::object();
  // Measured on the text before parsing, so input nested 65 deep is refused without building a
  // value.
  if (json_nesting_depth(text) > kMaxArgumentDepth)
    return fail("The call's arguments are nested too deeply.");
  auto parsed = parse_json_refusing_duplicates(text);
  if (parsed) return parsed;
  // Relies on the wording of the parser's error; if that changes, duplicates are reported as
  // invalid JSON.
  if (parsed.error().text().starts_with("duplicate field"))
    return fail("The call's arguments name a key twice.");
  return fail("The call's arguments aren't valid JSON.");
}

std::optional<std::string> call_name_from_target(std::string_view target) {
  constexpr std::string_view invoke = "/invoke/";
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (!path.starts_with(invoke)) return std::nullopt;
  std::string name = percent_decode(path.substr(invoke.size()));
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<std::string_view> single_header(const HttpRequest& request, std::string_view name,
                                              bool& repeated) {
  std::optional<std::string_view> found;
  for (const auto& [header, value] : request.headers) {
    if (!equals_ignoring_ascii_case(header, name)) continue;
    if (found) {
      repeated = true;
      return std::nullopt;
    }
    found = value;
  }
  return found;
}

std::optional<std::uint64_t> strict_body_length(const HttpRequest& request) {
  bool repeated = false;
  auto value = single_header(request, "Content-Length", repeated);
  // A repeated header also yields no value, so this test must precede the one that reads a missing
  // header as 0.
  if (repeated) return std::nullopt;
  if (!value) return 0;
  // Eighteen digits reach at most 10^18 - 1, which fits 64 bits, so the sum below can't overflow.
  if (value->empty() || value->size() > 18) return std::nullopt;
  std::uint64_t length = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return length;
}

std::string answer_json_text(const nlohmann::ordered_json& value, const std::string& encoded) {
  if (!encoded.empty()) return encoded;
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would throw.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace wq
