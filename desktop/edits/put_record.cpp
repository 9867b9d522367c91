/*
 * Parses a put twice with the same parser: once during argument checks to word a refusal, then
 * again to build the value the command uses.
 */
#include "desktop/edits/put_record.h"

#include "core/edits/put_json.h"
#include "desktop/commands/arguments.h"

namespace wq {

void register_put_record_reader() {
  register_record_reader("Put", [](const nlohmann::json& value) -> std::optional<std::string> {
    auto put = put_from_json(value);
    if (put) return std::nullopt;
    const std::string text = put.error().text();
    // Type errors already carry their prefix; other messages gain "invalid value: ".
    if (text.starts_with("invalid type: ")) return text;
    return "invalid value: " + text;
  });
}

Put put_from_checked_json(const nlohmann::json& value) {
  return put_from_json(value).value_or(Put{});
}

}  // namespace wq
