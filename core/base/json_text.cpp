#include "core/base/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace wq {
namespace {

using json = nlohmann::json;

// What the allocator hands out for a request of `size` bytes: glibc's
// chunks carry 8 bytes of their own and come in steps of 16, at least 32.
constexpr std::size_t allocated(std::size_t size) {
  return std::max<std::size_t>(32, (size + 8 + 15) / 16 * 16);
}

// A string's own allocation beyond the short text it holds inline.
std::size_t text_cost(const std::string& text) {
  return text.capacity() > 15 ? allocated(text.capacity() + 1) : 0;
}

// The memory a new value takes of its own: the container or text it points
// to (the 16 bytes of the value itself are counted where it is placed).
std::size_t value_cost(const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      return allocated(sizeof(json::object_t));
    case json::value_t::array:
      return allocated(sizeof(json::array_t));
    case json::value_t::string:
      return allocated(sizeof(json::string_t)) + text_cost(value.get_ref<const json::string_t&>());
    case json::value_t::binary:
      return allocated(sizeof(json::binary_t)) + value.get_binary().capacity();
    default:
      return 0;
  }
}

// An array's element: its slot, twice over, as a vector grows by doubling.
constexpr std::size_t kArraySlotCost = 2 * sizeof(json);
// An object's member: a tree node holding the key and the value.
const std::size_t kMemberNodeCost = allocated(32 + sizeof(std::string) + sizeof(json));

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

// The member names of a JSON pointer ("/transcript/segments"); none for "".
std::vector<std::string> pointer_steps(std::string_view pointer) {
  std::vector<std::string> steps;
  while (pointer.starts_with('/')) {
    pointer.remove_prefix(1);
    const std::size_t end = pointer.find('/');
    steps.emplace_back(pointer.substr(0, end));
    pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
  }
  return steps;
}

// Builds the value tree from the reader's events, as nlohmann's own builder
// does, and stops the reading at the first array or object nested too deep,
// when asked at the first key an object already holds, and once the tree
// would take more memory than its budget.
//
// With a stream, each element of an array at the stream's place goes to its
// sink as soon as it is complete and leaves the tree, so a long array never
// stands whole in memory; the first element the sink refuses stops the
// reading with its error. The budget then counts what is held at once.
class BoundedBuilder {
 public:
  BoundedBuilder(json& root, bool refuse_duplicates, JsonBudget budget,
                 const JsonArrayStream* stream = nullptr)
      : root_(root),
        refuse_duplicates_(refuse_duplicates),
        budget_(budget),
        stream_(stream),
        place_(stream ? pointer_steps(stream->place) : std::vector<std::string>()) {}

  bool null() { return add(nullptr) && hand_over_element(); }
  bool boolean(bool value) { return add(value) && hand_over_element(); }
  bool number_integer(json::number_integer_t value) { return add(value) && hand_over_element(); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value) && hand_over_element(); }
  bool number_float(json::number_float_t value, const std::string&) {
    // nlohmann reads a number beyond the range of a double as infinite.
    if (!std::isfinite(value)) {
      failure_ = "a number out of range";
      return false;
    }
    return add(value) && hand_over_element();
  }
  bool string(std::string& value) { return add(std::move(value)) && hand_over_element(); }
  bool binary(json::binary_t& value) { return add(json::binary(std::move(value))) && hand_over_element(); }
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    // The member's value lies on the way to the stream's place when its
    // object does and its name is the place's next step.
    const std::size_t depth = open_.size() - 1;
    key_on_place_ = on_place_.back() && depth < place_.size() && name == place_[depth];
    auto& members = open_.back()->get_ref<json::object_t&>();
    if (refuse_duplicates_ && members.contains(name)) {
      failure_ = "duplicate field `" + name + "`";
      return false;
    }
    const std::size_t cost = kMemberNodeCost + text_cost(name);
    auto [member, inserted] = members.try_emplace(std::move(name));
    member_ = &member->second;
    return !inserted || charge(cost);
  }

  bool parse_error(std::size_t, const std::string&, const json::exception& error) {
    failure_ = not_json_at(error);
    return false;
  }

  const std::string& failure() const { return failure_; }
  bool over_budget() const { return over_budget_; }
  std::optional<Error> element_error() { return std::move(element_error_); }

 private:
  bool charge(std::size_t cost) {
    held_ += cost;
    if (held_ <= budget_.bytes) return true;
    over_budget_ = true;
    failure_ = std::string(kOverJsonBudget);
    return false;
  }

  json* add(json value) {
    std::size_t cost = value_cost(value);
    json* placed = nullptr;
    if (open_.empty()) {
      root_ = std::move(value);
      placed = &root_;
    } else if (json& parent = *open_.back(); parent.is_array()) {
      cost += kArraySlotCost;
      parent.push_back(std::move(value));
      placed = &parent.back();
    } else {
      *member_ = std::move(value);
      placed = member_;
    }
    return charge(cost) ? placed : nullptr;
  }

  bool open(json::value_t type) {
    if (open_.size() >= static_cast<std::size_t>(kJsonDepthLimit)) {
      failure_ = "arrays or objects nested more than " + std::to_string(kJsonDepthLimit) + " levels deep";
      return false;
    }
    // Only objects lead on to the place, whose steps are member names.
    const bool on_place =
        stream_ != nullptr && (open_.empty() || (open_.back()->is_object() && key_on_place_));
    json* opened = add(type);
    if (!opened) return false;
    open_.push_back(opened);
    on_place_.push_back(on_place);
    if (on_place && open_.size() == place_.size() + 1 && type == json::value_t::array) {
      streamed_ = opened;
      held_by_stream_ = held_;
      if (stream_->begins) stream_->begins();
    }
    return true;
  }

  bool close() {
    if (open_.back() == streamed_) streamed_ = nullptr;
    open_.pop_back();
    on_place_.pop_back();
    return hand_over_element();
  }

  // A value just completed: when it is an element of the streamed array, it
  // goes to the sink and leaves the array, and what it held is free again.
  bool hand_over_element() {
    if (streamed_ == nullptr || open_.back() != streamed_ || streamed_->empty()) return true;
    json element = std::move(streamed_->back());
    streamed_->erase(streamed_->size() - 1);
    held_ = held_by_stream_;
    if (auto taken = stream_->elements(std::move(element)); !taken) {
      element_error_ = std::move(taken.error());
      return false;
    }
    return true;
  }

  json& root_;
  bool refuse_duplicates_;
  JsonBudget budget_;
  std::vector<json*> open_;
  const JsonArrayStream* stream_;
  std::vector<std::string> place_;
  // For each open container, whether it lies on the way to the place.
  std::vector<bool> on_place_;
  bool key_on_place_ = false;
  json* streamed_ = nullptr;  // the array at the place being read, if any
  json* member_ = nullptr;
  std::size_t held_ = 0;
  std::size_t held_by_stream_ = 0;  // all but the streamed array's elements
  bool over_budget_ = false;
  std::string failure_;
  std::optional<Error> element_error_;
};

Result<json> read_bounded_json(std::string_view text, bool refuse_duplicates, JsonBudget budget,
                               const JsonArrayStream* stream = nullptr) {
  // nlohmann's reader would skip a byte-order mark without a word.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("the text begins with a byte-order mark");
  json value;
  bool read = false;
  bool over_budget = false;
  std::string failure;
  std::optional<Error> refused;
  {
    BoundedBuilder builder(value, refuse_duplicates, budget, stream);
    try {
      read = json::sax_parse(text, &builder, json::input_format_t::json, true);
    } catch (const json::exception& error) {
      return fail(not_json_at(error));
    }
    refused = builder.element_error();
    over_budget = builder.over_budget();
    failure = builder.failure();
  }
  if (refused) return std::unexpected(std::move(*refused));
  if (over_budget) return fail(std::string(kOverJsonBudget));
  if (!read) return fail(failure.empty() ? "the text isn't JSON" : failure);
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

bool is_over_json_budget(const Error& error) {
  return error.message() == kOverJsonBudget && error.contexts().empty();
}

Result<nlohmann::json> parse_json_refusing_duplicates(std::string_view text, JsonBudget budget) {
  return read_bounded_json(text, true, budget);
}

Result<nlohmann::json> parse_json(std::string_view text, JsonBudget budget) {
  return read_bounded_json(text, false, budget);
}

Result<nlohmann::json> parse_json_streaming_elements(std::string_view text, const JsonElementSink& elements,
                                                     JsonBudget budget) {
  const JsonArrayStream top{"", {}, elements};
  return read_bounded_json(text, false, budget, &top);
}

Result<nlohmann::json> parse_json_streaming(std::string_view text, const JsonArrayStream& stream,
                                            JsonBudget budget) {
  return read_bounded_json(text, false, budget, &stream);
}

nlohmann::ordered_json take_as_ordered_json(nlohmann::json&& value) {
  using ordered = nlohmann::ordered_json;
  switch (value.type()) {
    case json::value_t::object: {
      ordered out = ordered::object();
      // Straight onto the members' list: the names are unique already, and
      // the ordered map's own insert would look each up along the list.
      auto& members =
          static_cast<std::vector<std::pair<const std::string, ordered>>&>(out.get_ref<ordered::object_t&>());
      auto& source = value.get_ref<json::object_t&>();
      members.reserve(source.size());
      while (!source.empty()) {
        auto first = source.begin();
        members.emplace_back(first->first, take_as_ordered_json(std::move(first->second)));
        source.erase(first);
      }
      return out;
    }
    case json::value_t::array: {
      ordered out = ordered::array();
      auto& elements = out.get_ref<ordered::array_t&>();
      auto& source = value.get_ref<json::array_t&>();
      elements.reserve(source.size());
      for (json& element : source) {
        elements.push_back(take_as_ordered_json(std::move(element)));
        element = nullptr;
      }
      source.clear();
      return out;
    }
    case json::value_t::string:
      return ordered(std::move(value.get_ref<std::string&>()));
    default:
      return ordered(value);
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
