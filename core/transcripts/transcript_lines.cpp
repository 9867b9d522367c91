/*
 * Gathers timed words in pending_ and cuts them into segments: add tests the pause before storing
 * a word, then its ending and the count, and make_line joins and empties the buffer. A last
 * unfinished line comes out only through a further make_line call.
 */
#include "core/transcripts/transcript_lines.h"

#include <string_view>
#include <utility>

namespace wq {

namespace {

constexpr double MAX_PAUSE = 1.5;
constexpr std::size_t SENTENCE_MIN_WORDS = 3;
constexpr std::size_t MAX_WORDS = 40;

// The last character as written: a quote or bracket after the stop hides it.
bool ends_sentence(std::string_view text) {
  for (std::string_view end : {".", "?", "!", "\u2026"})
    if (text.ends_with(end)) return true;
  return false;
}

}  // namespace

void LineBuilder::add(Word word, std::vector<NewSegment>& finished) {
  if (!pending_.empty() && word.start - pending_.back().end > MAX_PAUSE) finished.push_back(*make_line());
  // Taken before the move below, which leaves word.text unspecified.
  const bool sentence_end = ends_sentence(word.text);
  pending_.push_back(std::move(word));
  if ((sentence_end && pending_.size() >= SENTENCE_MIN_WORDS) || pending_.size() >= MAX_WORDS)
    finished.push_back(*make_line());
}

std::optional<NewSegment> LineBuilder::make_line() {
  if (pending_.empty()) return std::nullopt;
  NewSegment line;
  for (const Word& word : pending_) {
    if (&word != &pending_.front()) line.text += ' ';
    line.text += word.text;
  }
  // Both times must be read before the exchange empties pending_ for the next line.
  line.start = pending_.front().start;
  line.end = pending_.back().end;
  line.words = std::exchange(pending_, {});
  return line;
}

std::optional<double> LineBuilder::pending_start() const {
  if (pending_.empty()) return std::nullopt;
  return pending_.front().start;
}

}  // namespace wq
