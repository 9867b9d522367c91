#include "core/transcripts/words_json.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <optional>

#include "core/base/json_text.h"
#include "core/base/short_copy.h"
#include "core/base/utf8.h"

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

// Reads a JSON number at `at` (the JSON grammar, nothing else).
std::optional<double> canonical_number(std::string_view text, size_t& at) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t i = at;
  const auto digit = [&](size_t k) { return static_cast<unsigned>(data[k] - '0') <= 9; };
  // The digits as one integer, exact while there are at most 19 of them, and
  // the count of those after the point.
  uint64_t mantissa = 0;
  const bool negative = i < size && data[i] == '-';
  if (negative) ++i;
  const size_t first = i;
  for (; i < size && digit(i); ++i) mantissa = mantissa * 10 + static_cast<uint64_t>(data[i] - '0');
  const size_t whole = i - first;
  if (whole == 0 || (whole > 1 && data[first] == '0')) return std::nullopt;
  size_t fraction = 0;
  if (i < size && data[i] == '.') {
    const size_t point = ++i;
    for (; i < size && digit(i); ++i) mantissa = mantissa * 10 + static_cast<uint64_t>(data[i] - '0');
    fraction = i - point;
    if (fraction == 0) return std::nullopt;
  }
  bool exponent = false;
  if (i < size && (data[i] == 'e' || data[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < size && (data[i] == '+' || data[i] == '-')) ++i;
    const size_t from = i;
    while (i < size && digit(i)) ++i;
    if (i == from) return std::nullopt;
  }
  const size_t begin = at;
  at = i;
  // Most times have few digits: an integer of at most 2^53 and a power of
  // ten of at most 10^22 are both exact doubles, so one division rounds the
  // value exactly as a full reader does.
  static constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!exponent && whole + fraction <= 19 && mantissa <= (uint64_t(1) << 53) && fraction <= 22) {
    const double value = static_cast<double>(mantissa) / POWERS[fraction];
    return negative ? -value : value;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(data + begin, data + i, value);
  if (error != std::errc() || end != data + i) return std::nullopt;
  return value;
}

// How many digits begin [p, end), eight bytes at a time: a time's digits
// are checked but not read. Subtracting '0' from each byte, and then adding
// 118, sets the high bit of each byte that is no digit; carries and borrows
// only move up from such a byte, so the lowest byte flagged is the first
// that is no digit.
[[gnu::always_inline]] inline size_t digit_run(const char* p, const char* end) {
  static_assert(std::endian::native == std::endian::little);
  const char* q = p;
  for (; end - q >= 8; q += 8) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, q, 8);
    const uint64_t less = bytes - 0x3030303030303030u;
    const uint64_t flags = ((less + 0x7676767676767676u) | less) & 0x8080808080808080u;
    if (flags) return static_cast<size_t>(q - p) + static_cast<size_t>(std::countr_zero(flags) / 8);
  }
  while (q < end && static_cast<unsigned>(*q - '0') <= 9) ++q;
  return static_cast<size_t>(q - p);
}

// How many bytes begin [p, end) that stand in a JSON string as they are (no
// quote, backslash or control character), eight at a time; `high` gathers
// their top bits, set by any byte above ASCII. A byte equal to x gives a zero
// byte after an exclusive or with x, and subtracting one from each byte sets
// the top bit of a zero byte; a byte below 0x20 has its top bit set after
// subtracting 0x20. Borrows only move up from such a byte, so the lowest byte
// flagged is the first that ends the run.
size_t plain_string_run(const char* p, const char* end, uint64_t& high) {
  constexpr uint64_t ONES = 0x0101010101010101u, TOPS = 0x8080808080808080u;
  const auto zero_bytes = [](uint64_t x) { return (x - ONES) & ~x & TOPS; };
  const char* q = p;
  for (; end - q >= 8; q += 8) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, q, 8);
    const uint64_t flags =
        zero_bytes(bytes ^ ('"' * ONES)) | zero_bytes(bytes ^ ('\\' * ONES)) | ((bytes - 0x20 * ONES) & ~bytes & TOPS);
    if (flags) {
      const int first = std::countr_zero(flags) / 8;
      if (first > 0) high |= bytes & (~uint64_t(0) >> (64 - 8 * first));
      return static_cast<size_t>(q - p) + static_cast<size_t>(first);
    }
    high |= bytes;
  }
  for (; q < end; ++q) {
    const auto c = static_cast<unsigned char>(*q);
    if (c == '"' || c == '\\' || c < 0x20) break;
    high |= c;
  }
  return static_cast<size_t>(q - p);
}

enum class NumberForm { bad, plain, other };

// Checks the form of a JSON number at `at`. A plain one (no exponent, a
// whole part and a fraction of at most 300 digits each) always reads as a
// double, neither too large nor too small for one, so it is passed over
// unread; `at` stays put for the others.
[[gnu::always_inline]] inline NumberForm check_number(std::string_view text, size_t& at) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t i = at;
  if (i < size && data[i] == '-') ++i;
  const size_t first = i;
  const size_t whole = digit_run(data + i, data + size);
  i += whole;
  if (whole == 0 || (whole > 1 && data[first] == '0')) return NumberForm::bad;
  size_t fraction = 0;
  if (i < size && data[i] == '.') {
    fraction = digit_run(data + i + 1, data + size);
    if (fraction == 0) return NumberForm::bad;
    i += 1 + fraction;
  }
  if ((i < size && (data[i] == 'e' || data[i] == 'E')) || whole > 300 || fraction > 300) return NumberForm::other;
  at = i;
  return NumberForm::plain;
}

constexpr char END_KEY[] = R"(,"end":)";

// The exact form words_to_json writes, read without building a document: the
// transcript search reads many lines' words, and this form is nearly all of
// them. Anything else (other key orders, escapes, white space, arrays, errors)
// gives none and goes to the full reader. With `time_at`, a word's times
// that are plain numbers are left unread there (see WordsWithUnreadTimes).
std::optional<std::vector<Word>> parse_canonical_words(std::string_view text,
                                                       std::vector<size_t>* time_at = nullptr) {
  size_t at = 0;
  // A literal's length is known here, so its comparison needs no call.
  auto literal = [&]<size_t N>(const char (&expected)[N]) {
    constexpr size_t length = N - 1;
    if (text.size() - at < length || std::memcmp(text.data() + at, expected, length) != 0) return false;
    at += length;
    return true;
  };
  std::vector<Word> words;
  words.reserve(16);  // a line's words, mostly
  if (!literal("[")) return std::nullopt;
  if (literal("]")) return at == text.size() ? std::optional(std::move(words)) : std::nullopt;
  for (;;) {
    if (!literal(R"({"text":")")) return std::nullopt;
    const size_t begin = at;
    uint64_t high = 0;  // top bits set by bytes above ASCII
    at += plain_string_run(text.data() + at, text.data() + text.size(), high);
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    // Built in place: a refused text gives no words at all.
    Word& word = words.emplace_back();
    word.text.resize_and_overwrite(at - begin, [&](char* out, size_t size) {
      copy_short(out, text.data() + begin, size);
      return size;
    });
    if ((high & 0x8080808080808080u) && !is_valid_utf8(word.text)) return std::nullopt;
    ++at;
    if (!literal(R"(,"start":)")) return std::nullopt;
    const size_t times = at;
    bool unread = false;
    // Reads a time, or with `time_at` checks a plain one and leaves it.
    const auto time = [&](double& value) __attribute__((always_inline)) {
      if (time_at) {
        switch (check_number(text, at)) {
          case NumberForm::bad:
            return false;
          case NumberForm::plain:
            unread = true;
            return true;
          case NumberForm::other:
            break;
        }
      }
      const auto number = canonical_number(text, at);
      if (number) value = *number;
      return number.has_value();
    };
    if (!time(word.start) || !literal(END_KEY) || !time(word.end) || !literal("}")) return std::nullopt;
    if (time_at) time_at->push_back(unread ? times : TIMES_READ);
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

Result<WordsWithUnreadTimes> parse_words_json_leaving_times(std::string_view text) {
  WordsWithUnreadTimes read;
  read.time_at.reserve(16);
  if (auto canonical = parse_canonical_words(text, &read.time_at)) {
    read.words = std::move(*canonical);
    return read;
  }
  auto words = parse_words_json(text);
  if (!words) return fail(std::move(words.error()));
  read.words = std::move(*words);
  read.time_at.assign(read.words.size(), TIMES_READ);
  return read;
}

std::optional<std::string_view> last_written_word(std::string_view text) {
  // In JSON, a quote within a string is escaped: the last `{"text":"` of a
  // readable column begins an object.
  constexpr std::string_view OPEN = R"({"text":")";
  size_t at = text.rfind(OPEN);
  if (at == std::string_view::npos || at == 0 || (text[at - 1] != '[' && text[at - 1] != ',')) return std::nullopt;
  auto literal = [&]<size_t N>(const char (&expected)[N]) {
    constexpr size_t length = N - 1;
    if (text.size() - at < length || std::memcmp(text.data() + at, expected, length) != 0) return false;
    at += length;
    return true;
  };
  const auto time = [&] {
    switch (check_number(text, at)) {
      case NumberForm::bad:
        return false;
      case NumberForm::plain:
        return true;
      case NumberForm::other:
        break;
    }
    return canonical_number(text, at).has_value();
  };
  at += OPEN.size();
  const size_t begin = at;
  uint64_t high = 0;
  at += plain_string_run(text.data() + at, text.data() + text.size(), high);
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  const std::string_view last = text.substr(begin, at - begin);
  if ((high & 0x8080808080808080u) && !is_valid_utf8(last)) return std::nullopt;
  ++at;
  if (!literal(R"(,"start":)") || !time() || !literal(END_KEY) || !time() || !literal("}]") || at != text.size())
    return std::nullopt;
  return last;
}

void read_word_times(std::string_view text, size_t at, Word& word) {
  // The text was checked when its words were read: both times are there,
  // and plain numbers always read.
  constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
  word.start = canonical_number(text, at).value_or(NONE);
  at += sizeof END_KEY - 1;
  word.end = canonical_number(text, at).value_or(NONE);
}

Result<std::vector<Word>> parse_words_json(std::string_view text) {
  if (auto canonical = parse_canonical_words(text)) return std::move(*canonical);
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
