/*
 * Turns a list of words into compact JSON text and back. Reading has two paths: a strict scanner
 * that accepts little beyond the writer's own layout and builds no document, and a full JSON
 * reader that takes over whenever the scanner gives none. The scanner therefore never reports an
 * error itself; it must only accept text that the full reader would read to the same words.
 * Failure messages come from the full path.
 */
#include "core/transcription/words_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "core/base/json_text.h"
#include "core/base/utf8.h"

namespace wq {
namespace {

// JSON has no spelling for NaN or infinity. copysign keeps the sign, so minus infinity becomes the
// lowest finite double.
void append_time(std::string& out, double value) {
  if (std::isnan(value)) value = 0;
  if (std::isinf(value)) value = std::copysign(std::numeric_limits<double>::max(), value);
  append_json_double(out, value);
}

// Integers pass too and are converted, so 1 and 1.0 read as the same time.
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
  // The key's first letter picks the field to fill, so a further key here would need a different
  // test.
  for (const char* key : {"start", "end"}) {
    const auto found = object.find(key);
    if (found == object.end()) return fail(std::string("missing field `") + key + "`");
    auto number = number_of(*found);
    if (!number) return fail(std::move(number.error()));
    (key[0] == 's' ? word.start : word.end) = *number;
  }
  return word;
}

// The order is fixed as text, start, end, and exactly three elements are required, since position
// is all that tells the times apart.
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

// Reads a JSON number at `at` (the JSON grammar, nothing else).
std::optional<double> canonical_number(std::string_view text, size_t& at) {
  const size_t begin = at;
  // The digits as one integer while it stays exact in a double, and the
  // power of ten it is to be scaled by.
  uint64_t mantissa = 0;
  int digit_count = 0, scale = 0;
  auto digits = [&](bool fraction) {
    const size_t from = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // Leading zeros add no digit, but those after the point still move the scale: 0.025 ends
      // with mantissa 25 and scale -3.
      if (mantissa == 0 && text[at] == '0') {
        if (fraction) --scale;
        continue;
      }
      // Nineteen digits always fit in 64 bits. Later ones are only counted, which keeps a cut-off
      // mantissa out of the quick conversion below.
      if (++digit_count <= 19) mantissa = mantissa * 10 + static_cast<uint64_t>(text[at] - '0');
      if (fraction) --scale;
    }
    return at - from;
  };
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  const size_t first = at;
  const size_t whole = digits(false);
  // JSON wants at least one digit before the point and no leading zero, so .5 and 01 are refused
  // while 0.5 passes.
  if (whole == 0 || (whole > 1 && text[first] == '0')) return std::nullopt;
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (digits(true) == 0) return std::nullopt;
  }
  bool exponent = false;
  // The exponent is only checked for form here; its value is left to from_chars.
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    exponent = true;
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == from) return std::nullopt;
  }
  // Most times have few digits: an integer of at most 2^53 and a power of
  // ten of at most 10^22 are both exact doubles, so one division or
  // multiplication rounds the value exactly as a full reader does.
  static constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // For 12.5 the mantissa is 125 and the scale -1, giving 125 / 10. The scale is never above zero,
  // as digits only lower it. Numbers with an exponent, a larger mantissa or more than 22 decimal
  // places take the slower route.
  if (!exponent && digit_count <= 19 && mantissa <= (uint64_t(1) << 53) && scale >= -22) {
    double value = static_cast<double>(mantissa);
    value = scale < 0 ? value / POWERS[-scale] : value;
    return negative ? -value : value;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data() + begin, text.data() + at, value);
  // An out-of-range number such as 1e400 gives none, which leaves the verdict to the full reader.
  if (error != std::errc() || end != text.data() + at) return std::nullopt;
  return value;
}

// The exact form words_to_json writes, read without building a document: the
// transcript search reads many lines' words, and this form is nearly all of
// them. Anything else (other key orders, escapes, white space, arrays, errors)
// gives none and goes to the full reader.
std::optional<std::vector<Word>> parse_canonical_words(std::string_view text) {
  size_t at = 0;
  // Moves on only after a match, so a failed try leaves the position free for the next
  // alternative, as with the comma and closing bracket below.
  auto literal = [&](std::string_view expected) {
    if (text.substr(at, expected.size()) != expected) return false;
    at += expected.size();
    return true;
  };
  std::vector<Word> words;
  words.reserve(16);  // a line's words, mostly
  if (!literal("[")) return std::nullopt;
  if (literal("]")) return at == text.size() ? std::optional(std::move(words)) : std::nullopt;
  for (;;) {
    Word word;
    if (!literal(R"({"text":")")) return std::nullopt;
    const size_t begin = at;
    while (at < text.size() && text[at] != '"') {
      // An escape would need decoding, and JSON forbids raw control characters in strings; both go
      // to the full reader.
      if (text[at] == '\\' || static_cast<unsigned char>(text[at]) < 0x20) return std::nullopt;
      ++at;
    }
    if (at >= text.size()) return std::nullopt;
    word.text = std::string(text.substr(begin, at - begin));
    // The scan looks at single bytes, so the encoding has to be checked separately before the text
    // is accepted.
    if (!is_valid_utf8(word.text)) return std::nullopt;
    ++at;
    if (!literal(R"(,"start":)")) return std::nullopt;
    const auto start = canonical_number(text, at);
    if (!start || !literal(R"(,"end":)")) return std::nullopt;
    const auto end = canonical_number(text, at);
    if (!end || !literal("}")) return std::nullopt;
    word.start = *start;
    word.end = *end;
    words.push_back(std::move(word));
    // After a comma the loop demands another object, so a trailing comma is not accepted.
    if (literal(",")) continue;
    if (literal("]")) break;
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return words;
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
  // None here means only "not the plain layout", so the text is read again from its start.
  // Repeated keys cannot slip through the quick path, because it expects each key once at a fixed
  // place.
  if (auto canonical = parse_canonical_words(text)) return std::move(*canonical);
  auto document = parse_json_refusing_duplicates(text);
  if (!document) return fail(std::move(document.error()));
  if (!document->is_array()) return fail(json_invalid_type(*document, "a sequence"));
  std::vector<Word> words;
  words.reserve(document->size());
  for (const nlohmann::json& element : *document) {
    // The form is chosen per element, so objects and arrays may be mixed in one column. The first
    // bad element fails the whole read, and no partial list is returned.
    Result<Word> word = element.is_object()  ? word_from_object(element)
                        : element.is_array() ? word_from_array(element)
                                             : Result<Word>(fail(json_invalid_type(element, "struct Word")));
    if (!word) return fail(std::move(word.error()));
    words.push_back(std::move(*word));
  }
  return words;
}

}  // namespace wq
