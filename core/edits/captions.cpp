/*
 * Regroups timed words into caption lines and writes captions as JSON. caption_lines feeds each
 * segment's words to a LineBuilder, which closes a line before a word that breaks a limit and
 * after one that ends a sentence. A second pass sets the final ends, since each depends on the
 * start of the caption after it.
 */
#include "core/edits/captions.h"

#include <cmath>
#include <string_view>

namespace wq {

namespace {

constexpr size_t kMaxLine = 84;
constexpr size_t kCommaBreak = 42;
constexpr double kMaxPause = 1.0;
constexpr double kMaxSpan = 6.0;
constexpr double kLinger = 0.6;

// Characters (Unicode scalar values) of UTF-8 text.
size_t characters(std::string_view text) {
  size_t count = 0;
  // Continuation bytes have 10 as their top bits and are skipped, so the three bytes of an
  // ellipsis count as one character.
  for (const char byte : text)
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  return count;
}

bool ends_sentence(std::string_view text) {
  return text.ends_with('.') || text.ends_with('!') || text.ends_with('?') || text.ends_with("\u2026");
}

bool ends_clause(std::string_view text) {
  return text.ends_with(',') || text.ends_with(':') || text.ends_with(';');
}

// Collects one line at a time and appends it to `out` when it closes. It keeps pointers to the
// words, which must outlive the line, and the caller must call close() after the last word or the
// open line is lost.
class LineBuilder {
 public:
  explicit LineBuilder(std::vector<Caption>& out) : out_(out) {}

  void add(const Word& word) {
    if (!words_.empty() && closes_before(word)) close();
    words_.push_back(&word);
    length_ += characters(word.text) + 1;
    if (ends_sentence(word.text)) close();
  }

  void close() {
    if (words_.empty()) return;
    Caption caption{words_.front()->start, words_.back()->end, {}};
    for (size_t i = 0; i < words_.size(); ++i) {
      if (i > 0) caption.text += ' ';
      caption.text += words_[i]->text;
    }
    out_.push_back(std::move(caption));
    words_.clear();
    length_ = 0;
  }

 private:
  // Needs at least one collected word. length_ already counts the space before `next`: after an
  // 80-character word it is 81, so three more characters make 84 and fit, while four make 85 and
  // close the line. For the same reason a line of 42 characters ending in a comma has length_ 43
  // and closes, and one of 41 stays open.
  bool closes_before(const Word& next) const {
    const Word& last = *words_.back();
    return length_ + characters(next.text) > kMaxLine || next.start - last.end > kMaxPause ||
           next.end - words_.front()->start > kMaxSpan || (ends_clause(last.text) && length_ > kCommaBreak);
  }

  std::vector<Caption>& out_;
  std::vector<const Word*> words_;
  size_t length_ = 0;  // the line's text joined with single spaces, plus one
};

}  // namespace

std::vector<Caption> caption_lines(const std::vector<SegmentWords>& segments) {
  std::vector<Caption> captions;
  for (const SegmentWords& segment : segments) {
    if (segment.words.empty()) {
      captions.push_back({segment.start, segment.end, segment.text});
      continue;
    }
    LineBuilder line(captions);
    for (const Word& word : segment.words) line.add(word);
    line.close();
  }
  // A caption from 1.0 to 2.0 would linger until 2.6. A next start of 2.3 cuts that to 2.3; a next
  // start of 0.5 would put the end before the beginning, so it is held at 1.0.
  for (size_t i = 0; i < captions.size(); ++i) {
    double end = captions[i].end + kLinger;
    if (i + 1 < captions.size()) end = std::fmin(end, captions[i + 1].start);
    captions[i].end = std::fmax(end, captions[i].start);
  }
  return captions;
}

// The ordered type keeps the keys as inserted; plain json would sort them by name.
nlohmann::ordered_json captions_json(const std::vector<Caption>& captions) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Caption& caption : captions) {
    nlohmann::ordered_json item;
    item["start"] = caption.start;
    item["end"] = caption.end;
    item["text"] = caption.text;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace wq
