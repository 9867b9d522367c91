#pragma once
// Text folding shared by every search and by the texts they are matched
// against: accents dropped, letters lower-cased, the text cut into words of
// letters and digits. Both sides of a match must go through this one function
// so they fold alike; the library's full-text indexes tokenize with it too
// (core/store/fold_tokenizer.h). Pure and thread-safe.

#include <cstddef>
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

// Whether the text holds a letter or digit (the characters fold_text keeps),
// before any folding.
bool has_word_character(std::string_view text);

}  // namespace wq
