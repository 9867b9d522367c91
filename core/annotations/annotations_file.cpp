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

// The transcript's lines as the reading of the text hands them over, one at
// a time, so that no tree ever holds them all: what steps 3 to 5 need to
// know of them, and their records, read as they come while every one reads.
// The tree keeps an empty array in their place. Once the checks are sure to
// refuse the file, nothing more of the lines is kept.
class StreamedLines {
 public:
  static constexpr std::string_view kPointer = "/transcript/segments";
  static constexpr std::size_t kMostLines = kListCaps[0].most;
  static_assert(kListCaps[0].pointer == kPointer);

  void begin() { *this = StreamedLines(); }

  void take(json line) {
    // Once a check is sure to refuse the file, only what an earlier check
    // would say instead is looked at further.
    if (++count_ > kMostLines) {
      read_ = {};
      unread_.reset();
      return;
    }
    if (!too_many_words_ && line.is_object())
      if (const json* words = json_at(line, "/words"); words && words->is_array())
        too_many_words_ = words->size() > kMostWordsInLine;
    long_text_ = long_text_ || (!too_many_words_ && has_long_text(line));
    if (too_many_words_ || long_text_) {
      read_ = {};
      unread_.reset();
      return;
    }
    if (unread_) return;
    // The first line that doesn't read is kept as it is (as far as reading
    // it took it apart, it is read again the same way) for step 6 to meet.
    auto record = read_segment(line);
    if (record)
      read_.push_back(std::move(*record));
    else
      unread_ = std::move(line);
  }

  std::size_t count() const { return count_; }
  bool too_many_words() const { return too_many_words_; }
  bool long_text() const { return long_text_; }
  std::optional<json>& unread() { return unread_; }
  std::vector<AnnotatedSegment>& read() { return read_; }

 private:
  static Result<AnnotatedSegment> read_segment(json& line);

  std::size_t count_ = 0;
  bool too_many_words_ = false;
  bool long_text_ = false;
  std::vector<AnnotatedSegment> read_;
  std::optional<json> unread_;
};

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

// Steps 3 to 5; the transcript's lines are looked at as they were handed
// over, while the tree still holds their array (a member written twice may
// have put something else in its place, and then they are no part of the
// document).
std::optional<Error> check_sizes(const json& value, const StreamedLines& lines) {
  const json* segments = json_at(value, lines.kPointer);
  const bool streamed = segments && segments->is_array();
  for (const ListCap& cap : kListCaps) {
    const json* list = json_at(value, cap.pointer);
    const std::size_t size = !list || !list->is_array()      ? 0
                             : cap.pointer == lines.kPointer ? lines.count()
                                                             : list->size();
    if (size > cap.most)
      return too_big("it has more than " + group_thousands(cap.most) + " " + std::string(cap.noun));
  }
  if (streamed && lines.too_many_words())
    return too_big("a line has more than " + group_thousands(kMostWordsInLine) + " words");
  if (inner_list_over(value, "/highlights", "/cast", kMostPeopleInHighlight))
    return too_big("a highlight names more than " + group_thousands(kMostPeopleInHighlight) + " people");
  if (inner_list_over(value, "/cast", "/aliases", kMostAliases))
    return too_big("a cast member has more than " + group_thousands(kMostAliases) + " other names");
  if ((streamed && lines.long_text()) || has_long_text(value))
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

Result<AnnotatedSegment> StreamedLines::read_segment(json& line) {
  return read_record(line, "AnnotatedSegment", kSegmentFields);
}

// The value at "/transcript/segments", when there is one.
json* segments_of(json& value) {
  if (!value.is_object()) return nullptr;
  const auto transcript = value.find("transcript");
  if (transcript == value.end() || !transcript->is_object()) return nullptr;
  const auto segments = transcript->find("segments");
  return segments == transcript->end() ? nullptr : &*segments;
}

// The checks and the reading of a tree whose transcript lines, when it has
// an array of them, were handed over to `lines` and left it empty.
Result<AnnotationsFile> read_annotations(json value, StreamedLines& lines) {
  if (auto refused = check_format_and_version(value)) return fail(std::move(*refused));
  if (auto refused = check_sizes(value, lines)) return fail(std::move(*refused));
  json* segments = segments_of(value);
  const bool streamed = segments && segments->is_array();
  // The first line that doesn't read fails where the reading of the members
  // comes to it; the others all read, so an empty list stands in for them.
  if (streamed && lines.unread()) segments->push_back(std::move(*lines.unread()));
  auto file = read_record(value, "AnnotationsFile", kFileFields);
  if (!file) return fail(not_annotations(file.error().text()));
  if (streamed) file->transcript.segments = std::move(lines.read());
  return file;
}

}  // namespace

Result<AnnotationsFile> parse_annotations_bytes(std::string_view bytes) {
  StreamedLines lines;
  const JsonArrayStream stream{StreamedLines::kPointer, [&] { lines.begin(); },
                               [&](json line) -> Result<void> {
                                 lines.take(std::move(line));
                                 return {};
                               }};
  auto value = parse_json_streaming(bytes, stream, JsonBudget{kAnnotationsTreeBudget});
  if (!value && is_over_json_budget(value.error()))
    return fail(too_big(memory_budget_reason(kAnnotationsTreeBudget)));
  if (!value) return fail(not_annotations("it isn't JSON"));
  return read_annotations(std::move(*value), lines);
}

Result<AnnotationsFile> parse_annotations(json value) {
  StreamedLines lines;
  if (json* segments = segments_of(value); segments && segments->is_array()) {
    for (json& line : *segments) lines.take(std::move(line));
    *segments = json::array();
  }
  return read_annotations(std::move(value), lines);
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
