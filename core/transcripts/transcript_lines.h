#pragma once
// Grouping the worker's words into transcript lines. A line ends before a
// word that follows a pause longer than 1.5 s, after a word that ends a
// sentence once the line holds three words, and at 40 words.

#include <optional>
#include <vector>

#include "core/transcripts/replace_segments.h"
#include "core/transcripts/word.h"

namespace wq {

class LineBuilder {
 public:
  // Adds a word (VOD seconds); lines it completes are appended to `finished`.
  void add(Word word, std::vector<NewSegment>& finished);
  // The pending words as one line (emptying them), or none without any.
  std::optional<NewSegment> make_line();
  // The start of the first pending word, when there is one.
  std::optional<double> pending_start() const;

 private:
  std::vector<Word> pending_;
};

}  // namespace wq
