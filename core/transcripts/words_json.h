#pragma once
// The words column of a transcript segment: a compact JSON array of
// {"text","start","end"} objects, e.g. [{"text":" hi","start":1.0,"end":2.5}].

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/transcripts/word.h"

namespace wq {

// Times are written as the shortest text that reads back bit for bit. A time
// that is not finite is written as a finite stand-in (NaN as 0, infinities as
// the largest double) so the column always stays readable.
std::string words_to_json(const std::vector<Word>& words);

// Reads a words column: an array of objects (keys in any order, unknown keys
// skipped) or of [text, start, end] arrays. A missing or repeated key fails.
Result<std::vector<Word>> parse_words_json(std::string_view text);

// Reading a column's words for a search, which needs the times of few of
// them: times in the written form are checked but left unread, and read
// from the text when asked (read_word_times). `time_at[w]` is where word
// w's times are written in the text, or TIMES_READ when they are in
// `words[w]` already (as are all times in other forms). The text is refused
// exactly when parse_words_json refuses it, and times read later are the
// ones parse_words_json gives.
inline constexpr size_t TIMES_READ = static_cast<size_t>(-1);
struct WordsWithUnreadTimes {
  std::vector<Word> words;
  std::vector<size_t> time_at;
};
Result<WordsWithUnreadTimes> parse_words_json_leaving_times(std::string_view text);

// The text of the last word, read alone, when the column ends with a word in
// the exact form words_to_json writes; none otherwise (read it in full),
// and for no words. Only that word is checked: of a column parse_words_json
// reads, it is the text of its last word, but a column it refuses may give
// one too.
std::optional<std::string_view> last_written_word(std::string_view text);

// Reads the times of a word into `word` from `at` in the text a
// WordsWithUnreadTimes was read from.
void read_word_times(std::string_view text, size_t at, Word& word);

}  // namespace wq
