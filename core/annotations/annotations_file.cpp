#include "core/annotations/annotations_file.h"

#include <algorithm>
#include <array>

#include "core/annotations/annotation_lists.h"
#include "core/annotations/file_limits.h"
#include "core/annotations/record_fields.h"
#include "core/base/json_text.h"

namespace wq {

namespace {

using json = nlohmann::json;

Error not_annotations(std::string_view why) {
  return Error("This isn't a Wrenquill annotations file: " + std::string(why) + ".");
}

Error too_big(std::string_view why) {
  return Error("This annotations file is too big: " + std::string(why) + ".");
}

std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Steps 1 and 2.
std::optional<Error> check_format_and_version(const json& value) {
  const json* format = value.is_object() ? json_field(value, "format") : nullptr;
  if (!format || !format->is_string() || format->get_ref<const std::string&>() != kAnnotationsFormat)
    return not_annotations("its format is " + (format ? compact(*format) : "null"));
  const json* version = json_field(value, "version");
  const bool one = version && (version->is_number_unsigned() || version->is_number_integer()) &&
                   version->get<std::int64_t>() == static_cast<std::int64_t>(kAnnotationsVersion);
  if (!one)
    return not_annotations("version " + (version ? compact(*version) : "none") + " isn't " +
                           std::to_string(kAnnotationsVersion));
  return std::nullopt;
}

// Step 4: each element of the list at `list_pointer` whose list at
// `inner_pointer` holds more than `most` elements.
bool inner_list_over(const json& value, std::string_view list_pointer, std::string_view inner_pointer,
                     std::size_t most) {
  const json* list = json_at(value, list_pointer);
  if (!list || !list->is_array()) return false;
  return std::any_of(list->begin(), list->end(), [&](const json& element) {
    const json* inner = element.is_object() ? json_at(element, inner_pointer) : nullptr;
    return inner && inner->is_array() && inner->size() > most;
  });
}

// Steps 3 to 5.
std::optional<Error> check_sizes(const json& value) {
  for (const ListCap& cap : kListCaps) {
    const json* list = json_at(value, cap.pointer);
    if (list && list->is_array() && list->size() > cap.most)
      return too_big("it has more than " + group_thousands(cap.most) + " " + std::string(cap.noun));
  }
  if (inner_list_over(value, "/transcript/segments", "/words", kMostWordsInLine))
    return too_big("a line has more than " + group_thousands(kMostWordsInLine) + " words");
  if (inner_list_over(value, "/highlights", "/cast", kMostPeopleInHighlight))
    return too_big("a highlight names more than " + group_thousands(kMostPeopleInHighlight) + " people");
  if (inner_list_over(value, "/cast", "/aliases", kMostAliases))
    return too_big("a cast member has more than " + group_thousands(kMostAliases) + " other names");
  if (has_long_text(value))
    return too_big("a text in it is longer than " + group_thousands(kLongestFileText) + " characters");
  return std::nullopt;
}

Result<std::uint32_t> read_version(const json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  return fail(json_invalid_type(value, "u32"));
}

// The records' fields, in the order of their tables.

constexpr std::array<RecordField<Source>, 6> kSourceFields{{
    {"platform", true, field<&Source::platform, take_string>},
    {"id", true, field<&Source::id, take_string>},
    {"channel", false, field<&Source::channel, take_optional_string>},
    {"title", false, field<&Source::title, take_optional_string>},
    {"duration", true, field<&Source::duration, read_f64>},
    {"recorded_at", false, field<&Source::recorded_at, take_optional_string>},
}};

constexpr std::array<RecordField<Word>, 3> kWordFields{{
    {"text", true, field<&Word::text, take_string>},
    {"start", true, field<&Word::start, read_f64>},
    {"end", true, field<&Word::end, read_f64>},
}};

constexpr std::array<RecordField<AnnotatedSegment>, 5> kSegmentFields{{
    {"start", true, field<&AnnotatedSegment::start, read_f64>},
    {"end", true, field<&AnnotatedSegment::end, read_f64>},
    {"text", true, field<&AnnotatedSegment::text, take_string>},
    {"words", false, field<&AnnotatedSegment::words, read_words>},
    {"speaker", false, field<&AnnotatedSegment::speaker, take_optional_string>},
}};

constexpr std::array<RecordField<Transcript>, 1> kTranscriptFields{{
    {"segments", true, field<&Transcript::segments, read_segments>},
}};

// The top level, as a record whose fields are the file's members.
constexpr std::array<RecordField<AnnotationsFile>, 11> kFileFields{{
    {"format", true, field<&AnnotationsFile::format, take_string>},
    {"version", true, field<&AnnotationsFile::version, read_version>},
    {"source", true, field<&AnnotationsFile::source, read_source>},
    {"produced", false, lenient_field<&AnnotationsFile::produced, read_produced>},
    {"transcript", true, field<&AnnotationsFile::transcript, read_transcript>},
    {"chapters", true, field<&AnnotationsFile::chapters, read_chapters>},
    {"highlights", true, field<&AnnotationsFile::highlights, read_highlights>},
    {"cast", true, field<&AnnotationsFile::cast, read_cast>},
    {"activity", true, field<&AnnotationsFile::activity, read_activity>},
    {"povs", false, lenient_field<&AnnotationsFile::povs, read_povs>},
    {"contexts", false, lenient_field<&AnnotationsFile::contexts, read_contexts>},
}};

}  // namespace

Result<AnnotationsFile> parse_annotations_bytes(std::string_view bytes) {
  auto value = parse_json(bytes, JsonBudget{kAnnotationsTreeBudget});
  if (!value && is_over_json_budget(value.error()))
    return fail(too_big(memory_budget_reason(kAnnotationsTreeBudget)));
  if (!value) return fail(not_annotations("it isn't JSON"));
  return parse_annotations(std::move(*value));
}

Result<AnnotationsFile> parse_annotations(json value) {
  if (auto refused = check_format_and_version(value)) return fail(std::move(*refused));
  if (auto refused = check_sizes(value)) return fail(std::move(*refused));
  auto file = read_record(value, "AnnotationsFile", kFileFields);
  if (!file) return fail(not_annotations(file.error().text()));
  return file;
}

Result<Source> read_source(json& value) {
  return read_record(value, "Source", kSourceFields);
}

Result<Transcript> read_transcript(json& value) {
  return read_record(value, "Transcript", kTranscriptFields);
}

Result<std::vector<AnnotatedSegment>> read_segments(json& value) {
  return take_list(value,
                   [](json& element) { return read_record(element, "AnnotatedSegment", kSegmentFields); });
}

Result<std::vector<Word>> read_words(json& value) {
  return take_list(value, [](json& element) { return read_record(element, "Word", kWordFields); });
}

std::optional<json> read_produced(json& value) {
  if (value.is_null()) return std::nullopt;
  return std::move(value);
}

std::vector<std::string> read_contexts(const json& value) {
  std::vector<std::string> tags;
  if (!value.is_array()) return tags;
  for (const json& element : value) {
    if (!element.is_string()) continue;
    auto tag = id_tag(element.get_ref<const std::string&>());
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(std::move(*tag));
  }
  return tags;
}

}  // namespace wq
