#pragma once
// The worker's work: load the model, decode the media with FFmpeg, cut the
// sound into windows, recognise them a batch at a time and hand on one JSON
// line per window:
//   {"end":12.5,"words":[{"end":0.64,"start":0.32,"text":"Hello"},...]}
// with times in seconds from the start of the media file, and "end" how far
// the work is finished. At least one line is handed on, even when the sound
// is empty.

#include <functional>
#include <string_view>

#include "core/base/error.h"
#include "core/transcripts/word.h"
#include "worker/worker_options.h"

namespace wq {

// Receives each finished line (without its line feed); a failure stops the work.
using LineSink = std::function<Result<void>(std::string_view line)>;

Result<void> transcribe_media(const WorkerOptions& options, const LineSink& sink);

// One output line: the words, their times and `end` rounded to milliseconds.
std::string worker_line(const std::vector<Word>& words, double end);

}  // namespace wq
