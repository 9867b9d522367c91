/*
 * Turns document references, encodings, clips and edits into JSON objects, and reads a document
 * reference back. The record writers build on the smaller ones, and the optional helpers write an
 * absent value as null, so a key is present whether or not it has a value. An ordered_json object
 * keeps its keys in the order they are first assigned, so moving an assignment changes what is
 * sent.
 */
#include "core/clips/clip_json.h"

#include "core/base/json_text.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

// Both arms are wrapped because the conditional operator needs one common type, which a string and
// a null pointer don't share.
nlohmann::ordered_json optional_path(const std::optional<std::filesystem::path>& path) {
  return path ? nlohmann::ordered_json(path_text(*path)) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optional_doc(const std::optional<Doc>& doc) {
  return doc ? doc_json(*doc) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optional_encoding(const std::optional<ClipEncoding>& encoding) {
  return encoding ? clip_encoding_value(*encoding) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json doc_json(const Doc& doc) {
  nlohmann::ordered_json out;
  out["kind"] = doc.kind == Doc::Kind::vod ? "vod" : "edit";
  out["id"] = doc.id;
  return out;
}

// The checks run from the outside in, and the kind's value is judged last: an unknown kind with a
// text id is reported for the id.
Result<Doc> doc_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail(json_invalid_type(value, "struct Doc"));
  WQ_TRY(const std::string kind, required_json_string(value, "kind"));
  WQ_TRY(const nlohmann::json* id, required_json_field(value, "id"));
  // Numbers with a fraction part are refused even when whole: 7 passes, 7.0 is stored as floating
  // point and fails.
  if (!id->is_number_integer()) return fail(json_invalid_type(*id, "i64"));
  if (kind == "vod") return Doc{Doc::Kind::vod, id->get<int64_t>()};
  if (kind == "edit") return Doc{Doc::Kind::edit, id->get<int64_t>()};
  return fail("unknown variant `" + kind + "`, expected `vod` or `edit`");
}

nlohmann::ordered_json clip_encoding_value(const ClipEncoding& encoding) {
  nlohmann::ordered_json out;
  out["codec"] = enum_name(clip_codec_names, encoding.codec);
  out["quality"] = enum_name(clip_quality_names, encoding.quality);
  return out;
}

nlohmann::ordered_json clip_record_json(const ClipRecord& clip) {
  nlohmann::ordered_json out;
  out["id"] = clip.id;
  out["vod_id"] = clip.vod_id;
  // JSON has no NaN or infinity, so seconds go through finite_json here and in the edit's fields.
  out["start"] = finite_json(clip.start);
  out["end"] = finite_json(clip.end);
  out["title"] = clip.title;
  out["status"] = render_status_name(clip.status);
  out["file_path"] = optional_path(clip.file_path);
  out["error"] = optional_text(clip.error);
  out["shown"] = clip.shown;
  out["revision"] = clip.revision;
  out["bar"] = optional_doc(clip.bar);
  out["length"] = finite_json(clip.length);
  out["encoding"] = optional_encoding(clip.encoding);
  out["plain"] = clip.plain;
  return out;
}

nlohmann::ordered_json clip_records_json(const std::vector<ClipRecord>& clips) {
  // Started as an array, because a default value would be written as null when there are no clips;
  // the edit's ranges below start the same way.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ClipRecord& clip : clips) out.push_back(clip_record_json(clip));
  return out;
}

nlohmann::ordered_json edit_record_json(const EditRecord& edit) {
  nlohmann::ordered_json out;
  out["id"] = edit.id;
  out["title"] = edit.title;
  out["status"] = render_status_name(edit.status);
  out["file_path"] = optional_path(edit.file_path);
  out["error"] = optional_text(edit.error);
  out["revision"] = edit.revision;
  out["current"] = edit.current;
  out["encoding"] = optional_encoding(edit.encoding);
  out["pieces"] = edit.pieces;
  out["length"] = finite_json(edit.length);
  out["vod_ids"] = edit.vod_ids;
  nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
  for (const EditRange& range : edit.ranges) {
    nlohmann::ordered_json each;
    each["vod_id"] = range.vod_id;
    each["start"] = finite_json(range.start);
    each["end"] = finite_json(range.end);
    // The object is done with at the end of each turn, so it is moved and not copied.
    ranges.push_back(std::move(each));
  }
  out["ranges"] = std::move(ranges);
  out["snippet_of"] = optional_doc(edit.snippet_of);
  return out;
}

}  // namespace wq
