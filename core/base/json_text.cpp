#include "core/base/json_text.h"

#include <charconv>
#include <cmath>
#include <set>
#include <vector>

namespace wq {
namespace {

struct DuplicateKey {
  std::string key;
};

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_json_double(std::string& out, double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view written(buffer, ec == std::errc() ? static_cast<size_t>(end - buffer) : 0);
  out += written;
  if (written.find_first_of(".eEn") == std::string_view::npos) out += ".0";
}

nlohmann::ordered_json finite_json(double value) {
  return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

Result<nlohmann::json> parse_json_refusing_duplicates(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == Event::key && !open_objects.empty()) {
      std::string key = parsed.get<std::string>();
      if (!open_objects.back().insert(key).second) throw DuplicateKey{std::move(key)};
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text, watch);
  } catch (const DuplicateKey& duplicate) {
    return fail("duplicate field `" + duplicate.key + "`");
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

Result<nlohmann::json> parse_json(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

const nlohmann::json* json_at(const nlohmann::json& value, std::string_view pointer) {
  const nlohmann::json* here = &value;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const size_t end = pointer.find('/');
    const std::string_view step = pointer.substr(0, end);
    pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
    if (here->is_object()) {
      const auto found = here->find(step);
      if (found == here->end()) return nullptr;
      here = &*found;
    } else if (here->is_array()) {
      size_t index = 0;
      const auto [stop, error] = std::from_chars(step.data(), step.data() + step.size(), index);
      if (step.empty() || error != std::errc() || stop != step.data() + step.size() ||
          (step.size() > 1 && step.front() == '0') || index >= here->size())
        return nullptr;
      here = &(*here)[index];
    } else {
      return nullptr;
    }
  }
  return here;
}

std::optional<std::string_view> json_string_at(const nlohmann::json& value, std::string_view pointer) {
  const nlohmann::json* found = json_at(value, pointer);
  if (!found || !found->is_string()) return std::nullopt;
  return std::string_view(found->get_ref<const std::string&>());
}

std::optional<double> json_number_at(const nlohmann::json& value, std::string_view pointer) {
  const nlohmann::json* found = json_at(value, pointer);
  if (!found || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::string describe_json_value(const nlohmann::json& value) {
  using json = nlohmann::json;
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "a value";
  }
}

Error json_invalid_type(const nlohmann::json& value, std::string_view expected) {
  return Error("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

const nlohmann::json* json_field(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

Result<const nlohmann::json*> required_json_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = json_field(object, key);
  if (!value) return fail("missing field `" + std::string(key) + "`");
  return value;
}

Result<std::string> json_string(const nlohmann::json& value) {
  if (!value.is_string()) return fail(json_invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> json_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return fail(json_invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::string> required_json_string(const nlohmann::json& object, std::string_view key) {
  auto value = required_json_field(object, key);
  if (!value) return fail(std::move(value.error()));
  return json_string(**value);
}

Result<std::string> enum_name_from_json(const nlohmann::json& value, std::string_view expected) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
  return fail(json_invalid_type(value, expected));
}

}  // namespace wq
