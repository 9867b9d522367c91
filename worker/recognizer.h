#pragma once
// The speech engine's offline recognizer, loaded with one model, turning
// windows of 16 kHz mono audio into words with their times.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/transcripts/word.h"
#include "worker/audio_window.h"
#include "worker/model_files.h"

namespace wq {

namespace sherpa {
struct OfflineRecognizer;
struct OfflineRecognizerResult;
}  // namespace sherpa

struct RecognizerSettings {
  std::string provider = "cpu";
  int threads = 1;
};

// Not thread-safe: one caller at a time.
class Recognizer {
 public:
  // Loads the model. Fails with one sentence when the engine refuses it,
  // naming the file it couldn't read when it says which.
  static Result<Recognizer> load(const ModelFiles& model, const RecognizerSettings& settings);

  Recognizer(Recognizer&&) noexcept = default;
  Recognizer& operator=(Recognizer&&) noexcept = default;
  ~Recognizer();

  // Recognises the windows as one batch. The words of each window, with
  // times in seconds from the window's first sample, lie within the window.
  std::vector<std::vector<Word>> recognize(std::span<const AudioWindow> windows) const;

 private:
  struct Destroy {
    void operator()(const sherpa::OfflineRecognizer* recognizer) const;
  };
  explicit Recognizer(const sherpa::OfflineRecognizer* recognizer) : recognizer_(recognizer) {}

  std::unique_ptr<const sherpa::OfflineRecognizer, Destroy> recognizer_;
};

// The words of one result: a token beginning with "▁" (or the space the
// engine may turn it into) begins a new word, and a word's text is its
// tokens joined with those marks removed. A word ends where
// its last token's duration ends (without durations, where the next token
// begins); words are kept within `length` seconds.
std::vector<Word> words_of_result(const sherpa::OfflineRecognizerResult& result, double length);

}  // namespace wq
