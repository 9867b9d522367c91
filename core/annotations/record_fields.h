#pragma once
// Reading strict records out of a JSON value tree that the reader takes
// over, worded as a typed JSON reader words its refusals:
//   "missing field `{}`", "invalid type: {}, expected {}",
//   "invalid length {}, expected {}".
// A record is a JSON object (members taken in ascending byte order of their
// names, unknown ones skipped, then the first required field that never
// came reported in the order of its table) or a JSON array holding the
// fields by position (it may stop early only where every field left off is
// optional; an array longer than the table is refused once its fields have
// been read).

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_text.h"

namespace wq {

// One field of a record: its name, whether it must be there, and how its
// value is read (and consumed) into the record.
template <typename Record>
struct RecordField {
  std::string_view name;
  bool required;
  Result<void> (*read)(nlohmann::json& value, Record& record);
};

// The usual `read` of a field: `Read(value)` answers a Result whose value
// goes to the record's `Member`:
//   {"start", true, field<&AnnotatedChapter::start, read_f64>}
template <auto Member, auto Read>
Result<void> field(nlohmann::json& value, auto& record) {
  auto read = Read(value);
  if (!read) return std::unexpected(std::move(read.error()));
  record.*Member = std::move(*read);
  return {};
}

// A field read by a rule that never fails (`Read` answers the value itself).
template <auto Member, auto Read>
Result<void> lenient_field(nlohmann::json& value, auto& record) {
  record.*Member = Read(value);
  return {};
}

namespace record_detail {
// "invalid length {length}, expected struct {name} with {count} element(s)".
Error too_short(std::size_t length, std::string_view struct_name, std::size_t field_count);
// "invalid length {length}, expected fewer elements in array".
Error too_long(std::size_t length);
Error missing_field(std::string_view name);
}  // namespace record_detail

// "invalid type: {value}, expected struct {name}".
Error json_record_type_error(const nlohmann::json& value, std::string_view struct_name);

// Reads the value as the record `struct_name` ("Chapter" names "struct
// Chapter" in messages) with the fields of `fields`, in table order.
template <typename Record, std::size_t N>
Result<Record> read_record(nlohmann::json& value, std::string_view struct_name,
                           const std::array<RecordField<Record>, N>& fields) {
  Record record{};
  if (value.is_object()) {
    std::array<bool, N> seen{};
    for (auto member = value.begin(); member != value.end(); ++member) {
      for (std::size_t index = 0; index < N; ++index) {
        if (fields[index].name != member.key()) continue;
        if (auto read = fields[index].read(member.value(), record); !read)
          return std::unexpected(std::move(read.error()));
        seen[index] = true;
        break;
      }
    }
    for (std::size_t index = 0; index < N; ++index)
      if (fields[index].required && !seen[index])
        return std::unexpected(record_detail::missing_field(fields[index].name));
    return record;
  }
  if (value.is_array()) {
    const std::size_t length = value.size();
    for (std::size_t index = 0; index < N; ++index) {
      if (index >= length) {
        if (fields[index].required) return std::unexpected(record_detail::too_short(index, struct_name, N));
        continue;
      }
      if (auto read = fields[index].read(value[index], record); !read)
        return std::unexpected(std::move(read.error()));
    }
    if (length > N) return std::unexpected(record_detail::too_long(length));
    return record;
  }
  return std::unexpected(json_record_type_error(value, struct_name));
}

// Field values, each consuming the value it reads.
Result<double> read_f64(const nlohmann::json& value);
Result<std::string> take_string(nlohmann::json& value);
// null gives none.
Result<std::optional<std::string>> take_optional_string(nlohmann::json& value);
// An array of strings.
Result<std::vector<std::string>> take_strings(nlohmann::json& value);

// An array whose elements `read_element(nlohmann::json&)` reads in order;
// the first element that fails ends the reading with its error.
template <typename ReadElement>
auto take_list(nlohmann::json& value, ReadElement&& read_element)
    -> Result<std::vector<typename std::invoke_result_t<ReadElement&, nlohmann::json&>::value_type>> {
  using Element = typename std::invoke_result_t<ReadElement&, nlohmann::json&>::value_type;
  if (!value.is_array()) return std::unexpected(json_invalid_type(value, "a sequence"));
  std::vector<Element> list;
  list.reserve(value.size());
  for (nlohmann::json& element : value) {
    auto read = read_element(element);
    if (!read) return std::unexpected(std::move(read.error()));
    list.push_back(std::move(*read));
  }
  return list;
}

}  // namespace wq
