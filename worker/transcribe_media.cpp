#include "worker/transcribe_media.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/base/channel.h"
#include "worker/cuda_runtime.h"
#include "worker/media_audio.h"
#include "worker/model_files.h"
#include "worker/recognizer.h"
#include "worker/window_cutter.h"

namespace wq {
namespace {

double milliseconds(double seconds) {
  return std::round(seconds * 1000) / 1000;
}

// FFmpeg runs in its own folder, so a relative media path is made absolute;
// an absolute path also keeps FFmpeg from reading "name:rest" as a protocol.
std::string media_input(const std::string& media) {
  if (media.starts_with("http://127.0.0.1:")) return media;
  std::error_code error;
  auto absolute = std::filesystem::absolute(media, error);
  return error ? media : absolute.string();
}

int engine_threads(const std::string& provider) {
  if (provider == "cuda") return 2;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// Recognises the pending windows and hands on their lines, in order.
class WindowBatches {
 public:
  WindowBatches(const Recognizer& recognizer, const WorkerOptions& options, const LineSink& sink)
      : recognizer_(recognizer), options_(options), sink_(sink) {}

  Result<void> add(AudioWindow window) {
    pending_.push_back(std::move(window));
    return pending_.size() >= options_.batch ? flush() : Result<void>{};
  }

  Result<void> flush() {
    if (pending_.empty()) return {};
    const auto words = recognizer_.recognize(pending_);
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      const double base =
          milliseconds(options_.start) + static_cast<double>(pending_[i].first_sample) / SAMPLE_RATE;
      std::vector<Word> in_media = words[i];
      for (auto& word : in_media) {
        word.start += base;
        word.end += base;
      }
      const double end = base + static_cast<double>(pending_[i].samples.size()) / SAMPLE_RATE;
      if (auto sent = sink_(worker_line(in_media, end)); !sent) return sent;
      ++lines_;
    }
    pending_.clear();
    return {};
  }

  std::size_t lines() const { return lines_; }

 private:
  const Recognizer& recognizer_;
  const WorkerOptions& options_;
  const LineSink& sink_;
  std::vector<AudioWindow> pending_;
  std::size_t lines_ = 0;
};

}  // namespace

std::string worker_line(const std::vector<Word>& words, double end) {
  nlohmann::json line;
  line["words"] = nlohmann::json::array();
  for (const auto& word : words)
    line["words"].push_back(
        {{"start", milliseconds(word.start)}, {"end", milliseconds(word.end)}, {"text", word.text}});
  line["end"] = milliseconds(end);
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> transcribe_media(const WorkerOptions& options, const LineSink& sink) {
  auto model = find_model_files(options.model);
  if (!model) return fail(model.error());
  if (options.provider == "cuda")
    if (auto cuda = check_cuda_runtime(); !cuda) return cuda;
  auto recognizer = Recognizer::load(
      *model, RecognizerSettings{.provider = options.provider, .threads = engine_threads(options.provider)});
  if (!recognizer) return fail(recognizer.error());

  WindowBatches batches(*recognizer, options, sink);
  if (!options.end || *options.end > options.start) {
    auto audio = MediaAudio::open(options.ffmpeg, media_input(options.media), options.start, options.end);
    if (!audio) return fail(audio.error());
    // FFmpeg decodes on ahead while the engine works: a thread of its own
    // reads a batch of windows in advance.
    auto [chunks_in, chunks] = make_channel<Result<std::vector<float>>>(options.batch * 40 + 8);
    std::jthread decoder([audio = audio->get(), chunks_in = std::move(chunks_in)]() mutable {
      for (;;) {
        std::vector<float> chunk(SAMPLE_RATE);
        auto got = audio->read(chunk);
        if (got) chunk.resize(*got);
        const bool last = !got || *got == 0;
        if (!chunks_in.send(got ? Result<std::vector<float>>(std::move(chunk)) : fail(got.error())) || last)
          return;
      }
    });
    // Leaving early (a failed write) stops FFmpeg and lets go of the channel
    // before the decoding thread is joined, so the join cannot wait for either.
    struct StopDecoding {
      MediaAudio& audio;
      Receiver<Result<std::vector<float>>>& chunks;
      ~StopDecoding() {
        chunks.close();
        audio.stop();
      }
    } stop_decoding{**audio, chunks};
    WindowCutter cutter(window_settings(options.window));
    for (bool ended = false; !ended;) {
      auto chunk = chunks.receive();
      if (!chunk) return fail("FFmpeg's output ended unexpectedly.");
      if (!*chunk) return fail(chunk->error());
      ended = (*chunk)->empty();
      cutter.push(**chunk);
      while (auto window = cutter.next(ended))
        if (auto added = batches.add(std::move(*window)); !added) return added;
    }
    if (auto flushed = batches.flush(); !flushed) return flushed;
  }
  // No sound at all (an end before the start, or a start past the end of
  // the media): one empty line says the work is finished all the same.
  if (batches.lines() == 0) return sink(worker_line({}, std::max(options.start, options.end.value_or(0))));
  return {};
}

}  // namespace wq
