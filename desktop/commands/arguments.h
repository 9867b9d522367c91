#pragma once
// Command arguments: how a call's payload is checked against the arguments a
// command reads (its `Signature`, from the page contract), and the checked
// values handed to a command's body.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_record.h"
#include "desktop/contract/command_shape.h"

namespace wq {

// Checks a record argument of the named kind; answers the description of the
// mismatch (beginning "invalid type: " or "invalid value: ") or nothing when
// the value is acceptable. Each subsystem registers the reader of its records
// before it registers the commands that read them.
using RecordReader = std::function<std::optional<std::string>(const nlohmann::json&)>;
void register_record_reader(const std::string& name, RecordReader reader);
bool has_record_reader(std::string_view name);

// The description of why `value` is not acceptable as `type` (not counting
// absence), or nothing when it is. A record kind without a reader accepts
// nothing.
std::optional<std::string> check_value(const ArgType& type, const nlohmann::json& value);

// A `Doc` argument, already checked: {"kind", "id"} or [kind, id].
Doc doc_value(const nlohmann::json& value);

// The checked arguments of one call. Every getter is for a key the command's
// signature declares; the value was checked against its kind before the body
// ran, so conversion cannot fail.
class Args {
 public:
  Args() = default;
  explicit Args(std::map<std::string, nlohmann::json, std::less<>> values) : values_(std::move(values)) {}

  // Whether an optional argument is present.
  bool has(std::string_view key) const { return values_.find(key) != values_.end(); }

  // The value of a required argument, converted: get<std::int64_t>("vodId"),
  // get<std::string>("title"), get<std::vector<std::int64_t>>("ids"),
  // get<std::pair<double, double>>(...) and the like.
  template <typename T>
  T get(std::string_view key) const {
    return at(key).template get<T>();
  }

  // The value of an optional argument, or nothing when it is absent.
  template <typename T>
  std::optional<T> optional(std::string_view key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second.template get<T>();
  }

  // The checked JSON value itself (records, lists of records).
  const nlohmann::json& json(std::string_view key) const { return at(key); }

 private:
  const nlohmann::json& at(std::string_view key) const;
  std::map<std::string, nlohmann::json, std::less<>> values_;
};

// The most ids one call may name in a list (of ids, or of records that each
// name one): far more than any library shows at once, and few enough that
// checking and holding them costs the program nothing it keeps. A list past
// it is refused with the sentence of too_many_ids_sentence().
inline constexpr std::size_t kMaxIdsPerCall = 100'000;
std::string too_many_ids_sentence();

// Reads the arguments of `command` from a JSON payload (`payload` is null
// for a raw-byte payload). Answers the checked arguments or the call's error
// sentence: "invalid args `{key}` for command `{command}`: {description}".
Result<Args> read_arguments(std::string_view command, const Signature& signature,
                            const nlohmann::json* payload);

}  // namespace wq
