/*
 * Builds the error texts for record reading and reads single JSON values. The readers check the
 * JSON type before the typed access, so a mismatch comes back as an error and not as an exception.
 * Strings are moved out of the tree, so a string value should be read just once.
 */
#include "core/annotations/record_fields.h"

namespace wq {

namespace record_detail {

Error too_short(std::size_t length, std::string_view struct_name, std::size_t field_count) {
  return Error("invalid length " + std::to_string(length) + ", expected struct " + std::string(struct_name) +
               " with " + std::to_string(field_count) + (field_count == 1 ? " element" : " elements"));
}

Error too_long(std::size_t length) {
  return Error("invalid length " + std::to_string(length) + ", expected fewer elements in array");
}

Error missing_field(std::string_view name) {
  return Error("missing field `" + std::string(name) + "`");
}

}  // namespace record_detail

Error json_record_type_error(const nlohmann::json& value, std::string_view struct_name) {
  return json_invalid_type(value, "struct " + std::string(struct_name));
}

Result<double> read_f64(const nlohmann::json& value) {
  // Integers and fractions both pass, so 5 is read as 5.0, while a quoted "5" is refused.
  if (!value.is_number()) return fail(json_invalid_type(value, "f64"));
  return value.get<double>();
}

Result<std::string> take_string(nlohmann::json& value) {
  if (!value.is_string()) return fail(json_invalid_type(value, "a string"));
  return std::move(value.get_ref<std::string&>());
}

Result<std::optional<std::string>> take_optional_string(nlohmann::json& value) {
  // Only null gives none; an empty string stays a present, empty text.
  if (value.is_null()) return std::optional<std::string>();
  auto text = take_string(value);
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Result<std::vector<std::string>> take_strings(nlohmann::json& value) {
  return take_list(value, take_string);
}

}  // namespace wq
