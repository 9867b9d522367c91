#pragma once
// JSON text helpers: compact writers for strings and numbers of stored
// columns whose exact text matters, the one bounded reader of JSON text, and
// readers of a value's fields worded alike everywhere.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace wq {

// Appends `text` as a JSON string: quotes, the escapes for '"', '\\' and
// U+0000..U+001F (\b \f \n \r \t, else \u00xx in lower case); every other
// byte unchanged.
void append_json_string(std::string& out, std::string_view text);

// Appends the shortest decimal text that reads back to the same double; a
// whole number keeps ".0". Non-finite values must be handled by the caller.
void append_json_double(std::string& out, double value);

// A number for a record sent to the page: null when it is not finite.
nlohmann::ordered_json finite_json(double value);

// The one reader of JSON text, bounded so that text from outside can't
// exhaust the stack of whoever walks the value later: one document with only
// white space around it (no byte-order mark, nothing after the value), UTF-8
// strings, finite numbers, arrays and objects nested at most
// `kJsonDepthLimit` levels deep.
// Text nested deeper is refused as soon as the reader gets there, before any
// of it would be walked. Failures carry the reader's message.
inline constexpr int kJsonDepthLimit = 127;

// How much memory the value tree being read may take, in bytes, counted as
// the allocations its values, members and texts make. Text from outside is
// read with a budget that follows from its reader's caps, so a small
// document of many tiny values (`[{},{},…]` costs some 30 times its text)
// is refused as it grows instead of after it was built. Without one the
// tree is bounded by the text alone, at most some 32 times its size.
struct JsonBudget {
  std::size_t bytes = static_cast<std::size_t>(-1);
};

// The message of a reading stopped at its budget; a caller tells it apart
// with `is_over_json_budget` and words its own refusal of a file too big.
inline constexpr std::string_view kOverJsonBudget = "the document takes more memory than its reader allows";
bool is_over_json_budget(const Error& error);

// A key repeated within one object fails with "duplicate field `{}`".
Result<nlohmann::json> parse_json_refusing_duplicates(std::string_view text, JsonBudget budget = {});

// A key repeated within one object keeps the value written last.
Result<nlohmann::json> parse_json(std::string_view text, JsonBudget budget = {});

// Reads like `parse_json`, but when the top level is an array each of its
// elements goes to `elements` as soon as it is read, in order, and the array
// answered stays empty: a long array is never held whole. The first element
// that `elements` refuses ends the reading with its error. A top level of
// another kind is answered whole. The budget bounds what is held at once:
// one element, or the whole of another top level.
using JsonElementSink = std::function<Result<void>(nlohmann::json element)>;
Result<nlohmann::json> parse_json_streaming_elements(std::string_view text, const JsonElementSink& elements,
                                                     JsonBudget budget = {});

// The same for an array inside the document: the one at `place`, a JSON
// pointer of member names from the top level ("/transcript/segments"; ""
// is the top level itself, as above). Its elements go to `elements` one at a
// time and it stays empty in the tree answered. `begins` is told each time
// an array begins there: a member written twice puts a later array in the
// place of the first, and its elements follow.
struct JsonArrayStream {
  std::string_view place;
  std::function<void()> begins;
  JsonElementSink elements;
};
Result<nlohmann::json> parse_json_streaming(std::string_view text, const JsonArrayStream& stream,
                                            JsonBudget budget = {});

// The same value as an ordered tree, its objects' members in the ascending
// order of their names the value keeps them in. The value is taken apart as
// it is copied, so the two trees never stand whole side by side.
nlohmann::ordered_json take_as_ordered_json(nlohmann::json&& value);

// The value at a JSON pointer ("/data/video", "/errors/0/message"), or none
// when a step is missing or meets a value it can't step into. Never throws,
// whatever the document holds: answers of outside services are read with it.
const nlohmann::json* json_at(const nlohmann::json& value, std::string_view pointer);
// The string or number at a pointer; none when absent or of another type.
std::optional<std::string_view> json_string_at(const nlohmann::json& value, std::string_view pointer);
std::optional<double> json_number_at(const nlohmann::json& value, std::string_view pointer);

// How a JSON value is named in a refusal: "null", "boolean `true`",
// "integer `5`", "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {what it is}, expected {expected}".
Error json_invalid_type(const nlohmann::json& value, std::string_view expected);

// Readers of a JSON object's fields for records kept in files, worded as the
// other refusals here: "missing field `{key}`" for a key that isn't there,
// `json_invalid_type` for a value of another type.
const nlohmann::json* json_field(const nlohmann::json& object, std::string_view key);  // none when absent
Result<const nlohmann::json*> required_json_field(const nlohmann::json& object, std::string_view key);
Result<std::string> json_string(const nlohmann::json& value);
Result<bool> json_bool(const nlohmann::json& value);
Result<std::string> required_json_string(const nlohmann::json& object, std::string_view key);

// The name of a unit enum value, written either as the bare name or as an
// object whose only key is the name, holding null; anything else fails with
// `json_invalid_type` and `expected`.
Result<std::string> enum_name_from_json(const nlohmann::json& value, std::string_view expected);

}  // namespace wq
