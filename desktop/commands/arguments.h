#pragma once
// Command arguments: what kind of value each key of a call must hold, how a
// call's payload is checked against that list, and the checked values handed
// to a command's body.
//
// A command declares its arguments as a signature text, in the order they are
// read: "vodId: integer, height: u32?". Kinds: integer (signed 64-bit),
// unsigned (64-bit), u32, number (64-bit float), f32, bool, text, pair
// ([start, end] of two numbers), Doc, JobKind, a record name (Put,
// LibraryItem, SearchFilter, Settings, Timeline, Playable, Rect), "[X]" for a
// list of X and a trailing "?" for an optional argument (absent when the key
// is missing or null). "none" reads nothing; "raw" takes the call's bytes and
// headers whole.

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

namespace wq {

enum class ArgKind {
  integer,
  unsigned_integer,
  u32,
  number,
  f32,
  boolean,
  text,
  pair,
  doc,
  job_kind,
  record,
};

struct ArgType {
  ArgKind kind = ArgKind::integer;
  std::string record_name;  // for ArgKind::record
  bool list = false;        // [X]
  bool optional = false;    // X?

  bool operator==(const ArgType&) const = default;
};

struct ArgSpec {
  std::string key;
  ArgType type;

  bool operator==(const ArgSpec&) const = default;
};

// What a command reads from its call.
struct Signature {
  bool raw = false;  // takes the raw bytes and headers whole
  std::vector<ArgSpec> args;

  bool operator==(const Signature&) const = default;
};

// Parses a signature text ("none", "raw", or "key: kind, ..."); an error for
// text that is not one (a programming mistake in a registration).
Result<Signature> parse_signature(std::string_view text);
// The signature written back as text, in the form `parse_signature` reads.
std::string signature_text(const Signature& signature);

// Checks a record argument of the named kind; answers the description of the
// mismatch (beginning "invalid type: " or "invalid value: ") or nothing when
// the value is acceptable. Each subsystem registers the reader of its records.
using RecordReader = std::function<std::optional<std::string>(const nlohmann::json&)>;
void register_record_reader(const std::string& name, RecordReader reader);

// The description of why `value` is not acceptable as `type` (not counting
// absence), or nothing when it is.
std::optional<std::string> check_value(const ArgType& type, const nlohmann::json& value);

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

// Reads the arguments of `command` from a JSON payload (`payload` is null
// for a raw-byte payload). Answers the checked arguments or the call's error
// sentence: "invalid args `{key}` for command `{command}`: {description}".
Result<Args> read_arguments(std::string_view command, const Signature& signature,
                            const nlohmann::json* payload);

}  // namespace wq
