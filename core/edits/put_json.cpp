/*
 * Reads one put from JSON, strictly by its kind: the kind is read first, then just the fields that
 * kind uses, and the rest of the `Put` keeps its defaults. The field readers stop at the first
 * missing or mistyped value and hand its message up. Whether a range makes sense isn't checked
 * here, so an end before its start passes through.
 */
#include "core/edits/put_json.h"

#include "core/base/json_text.h"
#include "core/base/white_space.h"
#include "core/store/row_reader.h"

namespace wq {

namespace {

Result<int64_t> integer_field(const nlohmann::json& object, std::string_view key) {
  WQ_TRY(const nlohmann::json* value, required_json_field(object, key));
  // A number written with a fraction, such as 3.0, is refused too, as the parser stores it as
  // floating point.
  if (!value->is_number_integer()) return fail(json_invalid_type(*value, "i64"));
  return value->get<int64_t>();
}

Result<double> number_field(const nlohmann::json& object, std::string_view key) {
  WQ_TRY(const nlohmann::json* value, required_json_field(object, key));
  // Whole numbers are fine here: 10 is read as 10.0.
  if (!value->is_number()) return fail(json_invalid_type(*value, "f64"));
  return value->get<double>();
}

Result<std::optional<std::string>> optional_text_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = json_field(object, key);
  // A missing field and an explicit null both mean no text; any other value that isn't a string is
  // an error.
  if (!value || value->is_null()) return std::optional<std::string>();
  WQ_TRY(std::string text, json_string(*value));
  return std::optional<std::string>(std::move(text));
}

}  // namespace

Result<Put> put_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail(json_invalid_type(value, "a Put"));
  WQ_TRY(const std::string kind, required_json_string(value, "kind"));
  Put put;
  if (kind == "vod") {
    put.kind = Put::Kind::vod;
    WQ_TRY(put.vod_id, integer_field(value, "vodId"));
  } else if (kind == "range" || kind == "highlight") {
    put.kind = kind == "range" ? Put::Kind::range : Put::Kind::highlight;
    WQ_TRY(put.vod_id, integer_field(value, "vodId"));
    WQ_TRY(put.start, number_field(value, "start"));
    WQ_TRY(put.end, number_field(value, "end"));
    WQ_TRY(put.title, optional_text_field(value, "title"));
    // A null title ends up here as well, since the reader above turns it into none.
    if (put.kind == Put::Kind::highlight && !put.title) return fail("missing field `title`");
    // Tidied like every title; a blank highlight title stays an empty one.
    if (put.title)
      put.title =
          put.kind == Put::Kind::highlight ? tidy_text(*put.title).value_or("") : tidy_text(*put.title);
  } else if (kind == "clip") {
    put.kind = Put::Kind::clip;
    WQ_TRY(put.clip_id, integer_field(value, "id"));
  } else if (kind == "span") {
    put.kind = Put::Kind::span;
    WQ_TRY(put.clip_id, integer_field(value, "clip"));
    WQ_TRY(put.from, number_field(value, "from"));
    WQ_TRY(put.to, number_field(value, "to"));
  } else {
    return fail("unknown variant `" + kind +
                "`, expected one of `vod`, `range`, `highlight`, `clip`, `span`");
  }
  return put;
}

}  // namespace wq
