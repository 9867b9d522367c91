#include "core/transcription/words_json.h"

#include <cmath>
#include <limits>

#include "core/base/json_text.h"

namespace wq {
namespace {

void append_time(std::string& out, double value) {
  if (std::isnan(value)) value = 0;
  if (std::isinf(value)) value = std::copysign(std::numeric_limits<double>::max(), value);
  append_json_double(out, value);
}

Result<double> number_of(const nlohmann::json& value) {
  if (!value.is_number()) return fail(json_invalid_type(value, "f64"));
  return value.get<double>();
}

Result<Word> word_from_object(const nlohmann::json& object) {
  Word word;
  const auto text = object.find("text");
  if (text == object.end()) return fail("missing field `text`");
  if (!text->is_string()) return fail(json_invalid_type(*text, "a string"));
  word.text = text->get<std::string>();
  for (const char* key : {"start", "end"}) {
    const auto found = object.find(key);
    if (found == object.end()) return fail(std::string("missing field `") + key + "`");
    auto number = number_of(*found);
    if (!number) return fail(std::move(number.error()));
    (key[0] == 's' ? word.start : word.end) = *number;
  }
  return word;
}

Result<Word> word_from_array(const nlohmann::json& array) {
  if (array.size() != 3)
    return fail("invalid length " + std::to_string(array.size()) + ", expected 3 elements");
  if (!array[0].is_string()) return fail(json_invalid_type(array[0], "a string"));
  auto start = number_of(array[1]);
  if (!start) return fail(std::move(start.error()));
  auto end = number_of(array[2]);
  if (!end) return fail(std::move(end.error()));
  return Word{array[0].get<std::string>(), *start, *end};
}

}  // namespace

std::string words_to_json(const std::vector<Word>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ',';
    out += R"({"text":)";
    append_json_string(out, words[i].text);
    out += R"(,"start":)";
    append_time(out, words[i].start);
    out += R"(,"end":)";
    append_time(out, words[i].end);
    out += '}';
  }
  out += ']';
  return out;
}

Result<std::vector<Word>> parse_words_json(std::string_view text) {
  auto document = parse_json_refusing_duplicates(text);
  if (!document) return fail(std::move(document.error()));
  if (!document->is_array()) return fail(json_invalid_type(*document, "a sequence"));
  std::vector<Word> words;
  words.reserve(document->size());
  for (const nlohmann::json& element : *document) {
    Result<Word> word = element.is_object()  ? word_from_object(element)
                        : element.is_array() ? word_from_array(element)
                                             : Result<Word>(fail(json_invalid_type(element, "struct Word")));
    if (!word) return fail(std::move(word.error()));
    words.push_back(std::move(*word));
  }
  return words;
}

}  // namespace wq
