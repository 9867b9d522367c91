#include "core/base/json_text.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace wq {
namespace {

using json = nlohmann::json;

// Builds the value tree from the reader's events, as nlohmann's own builder
// does, and stops the reading at the first array or object nested too deep
// or, when asked, at the first key an object already holds.
//
// With `elements` set and a top level that is an array, each element of that
// array goes to `elements` as soon as it is complete and leaves the tree, so
// a long array never stands whole in memory; the first element it refuses
// stops the reading with its error.

// The reader's complaint as a short phrase of our own: where the text stops
// being JSON, without the library's exception name and its quote of the text.
std::string not_json_at(const json::exception& error) {
  const std::string_view what = error.what();
  const auto at = what.find("at line ");
  if (at == std::string_view::npos) return "not JSON";
  std::string_view place = what.substr(at);
  place = place.substr(0, place.find(':'));
  return "not JSON " + std::string(place);
}

class BoundedBuilder {
 public:
  BoundedBuilder(json& root, bool refuse_duplicates, const JsonElementSink* elements = nullptr)
      : root_(root), refuse_duplicates_(refuse_duplicates), elements_(elements) {}

  bool null() { return add(nullptr) != nullptr && hand_over_element(); }
  bool boolean(bool value) { return add(value) != nullptr && hand_over_element(); }
  bool number_integer(json::number_integer_t value) { return add(value) != nullptr && hand_over_element(); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value) != nullptr && hand_over_element(); }
  bool number_float(json::number_float_t value, const std::string&) {
    // nlohmann reads a number beyond the range of a double as infinite.
    if (!std::isfinite(value)) {
      failure_ = "a number out of range";
      return false;
    }
    return add(value) != nullptr && hand_over_element();
  }
  bool string(std::string& value) { return add(std::move(value)) != nullptr && hand_over_element(); }
  bool binary(json::binary_t& value) {
    return add(json::binary(std::move(value))) != nullptr && hand_over_element();
  }
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    json& object = *open_.back();
    if (refuse_duplicates_ && object.contains(name)) {
      failure_ = "duplicate field `" + name + "`";
      return false;
    }
    member_ = &object[std::move(name)];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const json::exception& error) {
    failure_ = not_json_at(error);
    return false;
  }

  const std::string& failure() const { return failure_; }
  std::optional<Error> element_error() { return std::move(element_error_); }

 private:
  json* add(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool open(json::value_t type) {
    if (open_.size() >= static_cast<std::size_t>(kJsonDepthLimit)) {
      failure_ = "arrays or objects nested more than " + std::to_string(kJsonDepthLimit) + " levels deep";
      return false;
    }
    open_.push_back(add(type));
    return true;
  }

  bool close() {
    open_.pop_back();
    return hand_over_element();
  }

  // A value just completed: when it is an element of a streamed top-level
  // array, it goes to the sink and leaves the array.
  bool hand_over_element() {
    if (elements_ == nullptr || open_.size() != 1 || !root_.is_array() || root_.empty()) return true;
    json element = std::move(root_.back());
    root_.erase(root_.size() - 1);
    if (auto taken = (*elements_)(std::move(element)); !taken) {
      element_error_ = std::move(taken.error());
      return false;
    }
    return true;
  }

  json& root_;
  bool refuse_duplicates_;
  std::vector<json*> open_;
  const JsonElementSink* elements_;
  json* member_ = nullptr;
  std::string failure_;
  std::optional<Error> element_error_;
};

Result<json> read_bounded_json(std::string_view text, bool refuse_duplicates,
                               const JsonElementSink* elements = nullptr) {
  // nlohmann's reader would skip a byte-order mark without a word.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("the text begins with a byte-order mark");
  json value;
  BoundedBuilder builder(value, refuse_duplicates, elements);
  bool read = false;
  try {
    read = json::sax_parse(text, &builder, json::input_format_t::json, true);
  } catch (const json::exception& error) {
    return fail(not_json_at(error));
  }
  if (auto refused = builder.element_error()) return std::unexpected(std::move(*refused));
  if (!read) return fail(builder.failure().empty() ? "the text isn't JSON" : builder.failure());
  return value;
}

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
  return read_bounded_json(text, true);
}

Result<nlohmann::json> parse_json(std::string_view text) {
  return read_bounded_json(text, false);
}

Result<nlohmann::json> parse_json_streaming_elements(std::string_view text, const JsonElementSink& elements) {
  return read_bounded_json(text, false, &elements);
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
