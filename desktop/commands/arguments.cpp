/*
 * Checks the JSON arguments of a command against its signature and gives either the accepted
 * values or a sentence naming the first problem. read_arguments goes through the signature's
 * arguments in order and passes each value to check_value, which takes lists apart and leaves
 * single values to check_single. Records are checked by readers kept by name in one map for the
 * whole process, so a reader has to be registered before a command that uses it is called. The
 * check functions return nothing when a value fits.
 */
#include "desktop/commands/arguments.h"

#include <cstdint>
#include <limits>
#include <mutex>

#include "core/base/json_text.h"

namespace wq {

using nlohmann::json;

namespace {

// Created on first use, as the map below is, so a reader can be registered during static
// initialisation whatever the order of the files.
std::mutex& readers_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers hold readers_mutex() while they use the returned map. std::less<> lets a
// std::string_view be looked up without making a string of it.
std::map<std::string, RecordReader, std::less<>>& record_readers() {
  static std::map<std::string, RecordReader, std::less<>> readers;
  return readers;
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// `high` must not be negative, as it is compared as unsigned. A number with a fraction part is a
// wrong type even when whole: 5.0 is refused where 5 fits.
std::optional<std::string> check_signed(const json& value, std::string_view expected, std::int64_t low,
                                        std::int64_t high) {
  // Asked first because is_number_integer() is true for unsigned numbers too. Read as signed,
  // 18446744073709551615 would turn into -1 and pass; here it is above `high` and refused.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(high))
      return "invalid value: integer `" + std::to_string(number) + "`, expected " + std::string(expected);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number < low || number > high)
      return "invalid value: integer `" + std::to_string(number) + "`, expected " + std::string(expected);
    return std::nullopt;
  }
  return invalid_type(value, expected);
}

// The caller's `high` sets the width: with the u32 limit 4294967295 fits and 4294967296 is
// refused.
std::optional<std::string> check_unsigned(const json& value, std::string_view expected, std::uint64_t high) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > high)
      return "invalid value: integer `" + std::to_string(number) + "`, expected " + std::string(expected);
    return std::nullopt;
  }
  if (value.is_number_integer())  // only negative numbers are held as signed
    return "invalid value: integer `" + std::to_string(value.get<std::int64_t>()) + "`, expected " +
           std::string(expected);
  return invalid_type(value, expected);
}

// The kind and id of a `Doc`: a record {"kind", "id"} (any order, other keys
// ignored) or a list [kind, id].
std::optional<std::string> check_doc(const json& value) {
  // Both point into `value`, so the list form and the record form share the checks below.
  const json* kind = nullptr;
  const json* id = nullptr;
  if (value.is_array()) {
    if (value.size() != 2)
      return "invalid length " + std::to_string(value.size()) + ", expected struct Doc with 2 elements";
    kind = &value[0];
    id = &value[1];
  } else if (value.is_object()) {
    auto found_kind = value.find("kind");
    if (found_kind == value.end()) return "missing field `kind`";
    auto found_id = value.find("id");
    if (found_id == value.end()) return "missing field `id`";
    kind = &*found_kind;
    id = &*found_id;
  } else {
    return invalid_type(value, "struct Doc");
  }
  // The kind is judged before the id, so a value with both wrong reports the kind. Whether the
  // document exists isn't asked here.
  if (!kind->is_string()) return invalid_type(*kind, "a string");
  auto name = kind->get<std::string>();
  if (name != "vod" && name != "edit")
    return "invalid value: " + describe_json_value(*kind) + ", expected `vod` or `edit`";
  return check_signed(*id, "i64", std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max());
}

std::optional<std::string> check_job_kind(const json& value) {
  if (!value.is_string()) return invalid_type(value, "one of `clip`, `edit`, `erase`, `receive`");
  auto name = value.get<std::string>();
  if (name == "clip" || name == "edit" || name == "erase" || name == "receive") return std::nullopt;
  return "invalid value: " + describe_json_value(value) +
         ", expected one of `clip`, `edit`, `erase`, `receive`";
}

std::optional<std::string> check_single(const ArgType& type, const json& value) {
  switch (type.kind) {
    case ArgKind::integer:
      return check_signed(value, "i64", std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max());
    case ArgKind::unsigned_integer:
      return check_unsigned(value, "u64", std::numeric_limits<std::uint64_t>::max());
    case ArgKind::u32:
      return check_unsigned(value, "u32", std::numeric_limits<std::uint32_t>::max());
    // Whole numbers count as well, so a time can be sent as 5 or 5.0.
    case ArgKind::number:
      return value.is_number() ? std::nullopt : std::optional(invalid_type(value, "f64"));
    case ArgKind::f32:
      return value.is_number() ? std::nullopt : std::optional(invalid_type(value, "f32"));
    case ArgKind::boolean:
      return value.is_boolean() ? std::nullopt : std::optional(invalid_type(value, "a boolean"));
    case ArgKind::text:
      return value.is_string() ? std::nullopt : std::optional(invalid_type(value, "a string"));
    // Exactly two numbers; which of them is larger isn't checked here.
    case ArgKind::pair:
      if (!value.is_array()) return invalid_type(value, "a tuple of size 2");
      if (value.size() != 2)
        return "invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2";
      for (const auto& end : value)
        if (!end.is_number()) return invalid_type(end, "f64");
      return std::nullopt;
    case ArgKind::doc:
      return check_doc(value);
    case ArgKind::job_kind:
      return check_job_kind(value);
    case ArgKind::record: {
      // The reader is copied under the lock and called after it is released, so a slow reader
      // holds up no one, and one that itself asks for a registered reader doesn't lock the mutex
      // twice.
      RecordReader reader;
      {
        std::lock_guard lock(readers_mutex());
        auto found = record_readers().find(type.record_name);
        if (found != record_readers().end()) reader = found->second;
      }
      if (reader) return reader(value);
      // The registry refuses such a command at start; nothing is let through.
      return "no reader of struct " + type.record_name + " is registered";
    }
  }
  return std::nullopt;
}

// Lists of ids and of records (each naming a clip, an item or a VOD); lists
// of ranges, texts and the like have bounds of their own where they are used.
bool names_ids(const ArgType& type) {
  return type.list && (type.kind == ArgKind::integer || type.kind == ArgKind::record);
}

}  // namespace

// For values that have passed check_doc: it reads the parts without checking them, and takes every
// kind other than "edit" as a VOD.
Doc doc_value(const json& value) {
  const json& kind = value.is_array() ? value[0] : value.at("kind");
  const json& id = value.is_array() ? value[1] : value.at("id");
  return Doc{kind.get<std::string>() == "edit" ? Doc::Kind::edit : Doc::Kind::vod, id.get<std::int64_t>()};
}

// Registering a name again replaces its reader.
void register_record_reader(const std::string& name, RecordReader reader) {
  std::lock_guard lock(readers_mutex());
  record_readers()[name] = std::move(reader);
}

bool has_record_reader(std::string_view name) {
  std::lock_guard lock(readers_mutex());
  return record_readers().contains(name);
}

// A list is checked element by element and the first problem is the answer; an empty list fits.
// The copied type has `list` cleared because check_single judges one element at a time.
std::optional<std::string> check_value(const ArgType& type, const json& value) {
  if (!type.list) return check_single(type, value);
  if (!value.is_array()) return invalid_type(value, "a sequence");
  ArgType element = type;
  element.list = false;
  element.optional = false;
  for (const auto& item : value)
    if (auto problem = check_single(element, item)) return problem;
  return std::nullopt;
}

// An optional argument that was left out reads as null. The null is static so that the returned
// reference stays valid after the call.
const json& Args::at(std::string_view key) const {
  auto found = values_.find(key);
  if (found == values_.end()) {
    static const nlohmann::json null_value;
    return null_value;
  }
  return found->second;
}

// The number is written out in the sentence, so it has to be changed together with kMaxIdsPerCall.
std::string too_many_ids_sentence() {
  return "One call can name at most 100,000 ids; send them in smaller groups.";
}

// A null `payload` means the call carried bytes instead of JSON. A raw signature gets no values
// and no checks. Keys the signature doesn't name are ignored.
Result<Args> read_arguments(std::string_view command, const Signature& signature, const json* payload) {
  std::map<std::string, json, std::less<>> values;
  if (signature.raw) return Args(std::move(values));
  auto refuse = [&](const std::string& key, const std::string& description) {
    return fail("invalid args `" + key + "` for command `" + std::string(command) + "`: " + description);
  };
  for (const auto& arg : signature.args) {
    // Asked inside the loop, so a command without arguments accepts a bytes payload.
    if (payload == nullptr)
      return refuse(arg.key, "command " + std::string(command) + " expected a value for key " + arg.key +
                                 " but the IPC call used a bytes payload");
    const json* value = nullptr;
    // A payload that is JSON but no object, such as a list, counts as having none of the keys.
    if (payload->is_object()) {
      auto found = payload->find(arg.key);
      if (found != payload->end()) value = &*found;
    }
    // Null stands for "left out" only where the argument is optional. A required one that is null
    // goes on to check_value, so null for an integer is reported as a wrong type, not as a missing
    // key.
    if (value == nullptr || (value->is_null() && arg.type.optional)) {
      if (arg.type.optional) continue;
      return refuse(arg.key, "command " + std::string(command) + " missing required key " + arg.key);
    }
    // Counted before the elements are checked, so an oversized list is refused without being
    // walked. Exactly kMaxIdsPerCall ids still pass.
    if (names_ids(arg.type) && value->is_array() && value->size() > kMaxIdsPerCall)
      return fail(too_many_ids_sentence());
    if (auto problem = check_value(arg.type, *value)) return refuse(arg.key, *problem);
    // The value is copied, so the arguments don't depend on the payload afterwards.
    values.emplace(arg.key, *value);
  }
  return Args(std::move(values));
}

}  // namespace wq
