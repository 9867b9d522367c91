#pragma once
// One line of the transcription worker's standard output: a JSON object with
// the words it recognised (seconds from the start of the media file) and how
// far it has finished.

#include <optional>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/transcripts/word.h"

namespace wq {

struct WorkerLine {
  std::vector<Word> words;    // a missing key reads as no words
  std::optional<double> end;  // none (missing or null): the line carries no batch
};

// Reads one line: an object, white space around it allowed, other keys
// ignored; each word needs "start", "end" and "text". A key given twice,
// anything after the object, or an empty line fails.
Result<WorkerLine> parse_worker_line(std::string_view line);

}  // namespace wq
