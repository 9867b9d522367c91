#pragma once
// The words column of a transcript segment: a compact JSON array of
// {"text","start","end"} objects, e.g. [{"text":" hi","start":1.0,"end":2.5}].

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/transcription/word.h"

namespace wq {

// Times are written as the shortest text that reads back bit for bit. A time
// that is not finite is written as a finite stand-in (NaN as 0, infinities as
// the largest double) so the column always stays readable.
std::string words_to_json(const std::vector<Word>& words);

// Reads a words column: an array of objects (keys in any order, unknown keys
// skipped) or of [text, start, end] arrays. A missing or repeated key fails.
Result<std::vector<Word>> parse_words_json(std::string_view text);

}  // namespace wq
