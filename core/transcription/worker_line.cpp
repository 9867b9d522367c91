/*
 * Parses one line of worker output into a WorkerLine. The whole line is read as JSON first, then
 * the words and the end are checked by type; the first problem fails the line, so a caller never
 * gets part of a batch.
 */
#include "core/transcription/worker_line.h"

#include <string>

#include "core/base/json_text.h"

namespace wq {

namespace {

Result<double> number_field(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return fail(std::string("missing field `") + key + "`");
  if (!found->is_number()) return fail(json_invalid_type(*found, "f64"));
  return found->get<double>();
}

// Keys are looked up by name, so their order in the object is free. With several missing, the
// error names the first in the order start, end, text.
Result<Word> word_of(const nlohmann::json& value) {
  if (!value.is_object()) return fail(json_invalid_type(value, "struct Word"));
  auto start = number_field(value, "start");
  if (!start) return fail(std::move(start.error()));
  auto end = number_field(value, "end");
  if (!end) return fail(std::move(end.error()));
  const auto text = value.find("text");
  if (text == value.end()) return fail("missing field `text`");
  if (!text->is_string()) return fail(json_invalid_type(*text, "a string"));
  return Word{text->get<std::string>(), *start, *end};
}

}  // namespace

Result<WorkerLine> parse_worker_line(std::string_view line) {
  auto document = parse_json_refusing_duplicates(line);
  if (!document) return fail(std::move(document.error()));
  if (!document->is_object()) return fail(json_invalid_type(*document, "struct WorkerLine"));
  WorkerLine parsed;
  // Only a missing key means no words; an explicit null is not an array and fails.
  if (const auto words = document->find("words"); words != document->end()) {
    if (!words->is_array()) return fail(json_invalid_type(*words, "a sequence"));
    parsed.words.reserve(words->size());
    for (const nlohmann::json& value : *words) {
      auto word = word_of(value);
      if (!word) return fail(std::move(word.error()));
      parsed.words.push_back(std::move(*word));
    }
  }
  // Unlike the words, a null end counts as missing. Any other value that is not a number, such as
  // "1", fails.
  if (const auto end = document->find("end"); end != document->end() && !end->is_null()) {
    if (!end->is_number()) return fail(json_invalid_type(*end, "f64"));
    parsed.end = end->get<double>();
  }
  return parsed;
}

}  // namespace wq
