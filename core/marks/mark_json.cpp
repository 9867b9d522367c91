/*
 * Builds the page's JSON from mark records, and those records from the rows of a VOD's whole clip.
 * The ordered JSON type keeps keys in the order they are first assigned, so moving a statement in
 * mark_record_json changes the output.
 */
#include "core/marks/mark_json.h"

#include "core/base/json_text.h"

namespace wq {
namespace {

template <typename T>
nlohmann::ordered_json optional_value(const std::optional<T>& value) {
  // A missing value becomes an explicit null, so its key is still present.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json mark_record_json(const MarkRecord& mark) {
  nlohmann::ordered_json out;
  out["id"] = mark.id;
  out["vod_id"] = mark.vod_id;
  out["kind"] = mark.kind;
  out["start"] = finite_json(mark.start);
  out["text"] = optional_value(mark.text);
  out["end"] = mark.end ? finite_json(*mark.end) : nlohmann::ordered_json(nullptr);
  out["category"] = optional_value(mark.category);
  out["note"] = optional_value(mark.note);
  if (!mark.cast.empty()) out["cast"] = mark.cast;
  out["icon"] = optional_value(mark.icon);
  out["source"] = mark.source;
  return out;
}

nlohmann::ordered_json mark_records_json(const std::vector<MarkRecord>& marks) {
  // Made an array up front so that no marks give [] and not null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const MarkRecord& mark : marks) out.push_back(mark_record_json(mark));
  return out;
}

MarkRecord vod_mark_record(const VodMarkRow& row) {
  MarkRecord mark;
  mark.id = row.id;
  mark.vod_id = row.vod_id;
  mark.kind = row.kind;
  mark.start = row.at;
  mark.end = row.end_at;
  mark.text = row.text;
  mark.category = row.category;
  mark.note = row.note;
  mark.cast = row.people;
  mark.icon = row.icon;
  mark.source = row.source;
  // Carried in the record only; mark_record_json does not write it.
  mark.imported_as = row.imported_as;
  return mark;
}

}  // namespace wq
