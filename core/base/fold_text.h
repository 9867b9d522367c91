#pragma once
// Text folding shared by every search and by the texts they are matched
// against: accents dropped, letters lower-cased, the text cut into words of
// letters and digits. Both sides of a match must go through this one function
// so they fold alike; the library's full-text indexes tokenize with it too
// (core/store/fold_tokenizer.h). Pure and thread-safe.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wq {

// The folded words of a UTF-8 text, in order; empty when it has no letter or
// digit. Invalid UTF-8 sequences count as separators.
std::vector<std::string> fold_text(std::string_view text);

// The same words, each with the byte range [begin, end) of the text it was
// folded from.
void fold_text_spans(std::string_view text,
                     const std::function<void(std::string_view word, size_t begin, size_t end)>& word);

// The same, calling `word` directly rather than through a std::function: for
// loops over many short words, where the call costs as much as the folding.
// ASCII text is folded here; other text goes to fold_text_spans.
template <class Sink>
void fold_text_spans_to(std::string_view text, Sink&& word);

// Whether the text holds a letter or digit (the characters fold_text keeps),
// before any folding.
bool has_word_character(std::string_view text);

namespace fold_detail {

// Eight bytes at a time: most texts folded are words of a few letters.
inline bool is_ascii(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  uint64_t high = 0;
  for (; end - p >= 8; p += 8) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, p, 8);
    high |= bytes;
  }
  for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080u) == 0;
}

// ASCII needs no decomposition and has only simple case mappings: a word is
// a run of letters and digits, passed as it stands unless it has capitals.
template <class Sink>
void fold_ascii(std::string_view text, Sink& sink) {
  const auto letter_or_digit = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
  };
  std::string lowered;
  for (size_t i = 0; i < text.size();) {
    if (!letter_or_digit(text[i])) {
      ++i;
      continue;
    }
    const size_t begin = i;
    bool capitals = false;
    for (; i < text.size() && letter_or_digit(text[i]); ++i)
      capitals = capitals || (text[i] >= 'A' && text[i] <= 'Z');
    const std::string_view word = text.substr(begin, i - begin);
    if (!capitals) {
      sink(word, begin, i);
      continue;
    }
    lowered.assign(word);
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    sink(std::string_view(lowered), begin, i);
  }
}

}  // namespace fold_detail

template <class Sink>
void fold_text_spans_to(std::string_view text, Sink&& word) {
  if (fold_detail::is_ascii(text))
    fold_detail::fold_ascii(text, word);
  else
    fold_text_spans(text, word);
}

}  // namespace wq
