/*
 * Wraps the engine's C interface: load fills a config and creates the recognizer, and recognize
 * makes one stream per window, decodes them together and turns each result into words. Streams,
 * results and the recognizer are held by smart pointers that call the matching destroy function,
 * also on early returns. Streams, batch and windows share one index, which ties a result to its
 * window. Token times count from the window's first sample, and the window's true length limits
 * them.
 */
#include "worker/recognizer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "worker/sherpa_onnx_api.h"

namespace wq {
namespace {

// The engine needs a little audio to make features of; shorter windows are
// padded with silence and words found in the padding are dropped.
constexpr std::size_t MIN_SAMPLES = SAMPLE_RATE;

// Spelled as its three UTF-8 bytes, because tokens are compared byte by byte.
constexpr std::string_view WORD_MARK = "\xE2\x96\x81";  // U+2581

struct StreamDeleter {
  void operator()(const sherpa::OfflineStream* stream) const { SherpaOnnxDestroyOfflineStream(stream); }
};
using StreamPtr = std::unique_ptr<const sherpa::OfflineStream, StreamDeleter>;

struct ResultDeleter {
  void operator()(const sherpa::OfflineRecognizerResult* result) const {
    SherpaOnnxDestroyOfflineRecognizerResult(result);
  }
};

// The engine hands tokens back with the word mark either kept or turned
// into a space, depending on the model's vocabulary.
bool begins_word(std::string_view token) {
  return token.starts_with(WORD_MARK) || token.starts_with(' ');
}

// Drops marks and spaces anywhere in the token, not just in front, so a bare mark gives an empty
// text. Copying single bytes keeps other characters whole, as neither a space nor the mark's first
// byte can occur inside a UTF-8 character.
std::string without_word_marks(std::string_view token) {
  std::string text;
  for (std::size_t at = 0; at < token.size();) {
    if (token.substr(at).starts_with(WORD_MARK)) {
      at += WORD_MARK.size();
    } else if (token[at] == ' ') {
      ++at;
    } else {
      text += token[at++];
    }
  }
  return text;
}

}  // namespace

// Not called for null, so a moved-from Recognizer is destroyed without reaching the engine.
void Recognizer::Destroy::operator()(const sherpa::OfflineRecognizer* recognizer) const {
  SherpaOnnxDestroyOfflineRecognizer(recognizer);
}

Recognizer::~Recognizer() = default;

Result<Recognizer> Recognizer::load(const ModelFiles& model, const RecognizerSettings& settings) {
  // The config holds bare pointers into these strings, so they must live until the recognizer is
  // created. Calling c_str() on the temporary that string() returns would leave the pointers
  // dangling.
  const std::string encoder = model.encoder.string();
  const std::string decoder = model.decoder.string();
  const std::string joiner = model.joiner.string();
  const std::string tokens = model.tokens.string();

  sherpa::OfflineRecognizerConfig config;
  std::memset(&config, 0, sizeof config);
  config.feat_config.sample_rate = SAMPLE_RATE;
  config.feat_config.feature_dim = 80;
  config.model_config.transducer.encoder = encoder.c_str();
  config.model_config.transducer.decoder = decoder.c_str();
  config.model_config.transducer.joiner = joiner.c_str();
  config.model_config.tokens = tokens.c_str();
  // Zero or negative settings become one thread.
  config.model_config.num_threads = std::max(1, settings.threads);
  config.model_config.provider = settings.provider.c_str();
  config.model_config.model_type = "nemo_transducer";
  config.decoding_method = "greedy_search";
  config.max_active_paths = 4;

  const std::string refused = "The speech engine refused the model in " +
                              home_relative(model.encoder.parent_path().string());
  const sherpa::OfflineRecognizer* recognizer = nullptr;
  try {
    recognizer = SherpaOnnxCreateOfflineRecognizer(&config);
  } catch (const std::exception& error) {
    // A file the engine can't parse throws through its C interface, with
    // the engine's own text naming the file's full path: the user is told
    // which file, in our words.
    const std::string_view text = error.what();
    // The first path found in the engine's text is the one named; if none occurs there, the
    // sentence after the loop names just the folder.
    for (const auto* file : {&model.encoder, &model.decoder, &model.joiner, &model.tokens})
      if (text.contains(file->string()))
        return fail(refused + ": " + file->filename().string() + " couldn't be read.");
    return fail(refused + ".");
  }
  // The engine can also refuse by returning null, without an exception and so without a reason to
  // pass on.
  if (!recognizer) return fail(refused + ".");
  return Recognizer(recognizer);
}

std::vector<std::vector<Word>> Recognizer::recognize(std::span<const AudioWindow> windows) const {
  // Owns the streams until the results have been read; batch holds the same pointers as the plain
  // array the C call takes.
  std::vector<StreamPtr> streams;
  std::vector<const sherpa::OfflineStream*> batch;
  std::vector<float> padded;
  for (const auto& window : windows) {
    streams.emplace_back(SherpaOnnxCreateOfflineStream(recognizer_.get()));
    std::span<const float> samples = window.samples;
    if (samples.size() < MIN_SAMPLES) {
      // The buffer is shared by all short windows and overwritten by the next one, so its samples
      // count only for the call below.
      padded.assign(samples.begin(), samples.end());
      padded.resize(MIN_SAMPLES, 0.0f);
      samples = padded;
    }
    SherpaOnnxAcceptWaveformOffline(streams.back().get(), SAMPLE_RATE, samples.data(),
                                    static_cast<int32_t>(samples.size()));
    batch.push_back(streams.back().get());
  }
  // With no windows nothing is decoded and the returned list is empty.
  if (batch.size() == 1)
    SherpaOnnxDecodeOfflineStream(recognizer_.get(), batch.front());
  else if (!batch.empty())
    SherpaOnnxDecodeMultipleOfflineStreams(recognizer_.get(), batch.data(),
                                           static_cast<int32_t>(batch.size()));

  std::vector<std::vector<Word>> words;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    std::unique_ptr<const sherpa::OfflineRecognizerResult, ResultDeleter> result(
        SherpaOnnxGetOfflineStreamResult(batch[i]));
    // Taken from the window itself, not from the padded copy: 8000 samples are padded to 16000,
    // but the length stays 0.5 s, so a token at 0.6 s is dropped.
    const double length = static_cast<double>(windows[i].samples.size()) / SAMPLE_RATE;
    // A null result still adds an empty list, so the output keeps one entry per window.
    words.push_back(result ? words_of_result(*result, length) : std::vector<Word>{});
  }
  return words;
}

std::vector<Word> words_of_result(const sherpa::OfflineRecognizerResult& result, double length) {
  std::vector<Word> words;
  if (!result.tokens_arr || !result.timestamps) return words;
  for (int32_t i = 0; i < result.count; ++i) {
    const std::string_view token = result.tokens_arr[i] ? result.tokens_arr[i] : "";
    const double start = result.timestamps[i];
    // Stopping here instead of skipping relies on start times that don't go down.
    if (start >= length) break;
    // A duration of zero or less counts as absent for that token alone. The next token's start
    // then serves as the end, and the last token runs to the window's end.
    double end = result.durations && result.durations[i] > 0 ? start + result.durations[i]
                 : i + 1 < result.count                      ? result.timestamps[i + 1]
                                                             : length;
    // The break above ensures start is below length, which clamp needs. A token at 0.8 s lasting
    // 0.32 s in a 1 s window ends at 1.0, not 1.12.
    end = std::clamp(end, start, length);
    // The first token opens a word even without a mark, so the other branch has a word to add to.
    if (words.empty() || begins_word(token)) {
      // A bare mark that got no text before the next word began is dropped. Had an unmarked piece
      // followed, the word would have kept the mark's start time.
      if (!words.empty() && words.back().text.empty()) words.pop_back();
      words.push_back(Word{.text = without_word_marks(token), .start = start, .end = end});
    } else {
      words.back().text += without_word_marks(token);
      words.back().end = std::max(words.back().end, end);
    }
  }
  // The same for a bare mark at the very end, which no later token would remove.
  if (!words.empty() && words.back().text.empty()) words.pop_back();
  return words;
}

}  // namespace wq
