#pragma once
// Cuts a stream of audio samples into windows of about half a minute for the
// speech engine, each cut at the quietest moment near its nominal end, so a
// word is rarely split between two windows. Windows follow each other with
// neither a gap nor an overlap.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "worker/audio_window.h"

namespace wq {

struct WindowSettings {
  std::size_t nominal = 30 * SAMPLE_RATE;    // the window length aimed at
  std::size_t reach = 3 * SAMPLE_RATE;       // how far from it the cut may move, either way
  std::size_t quiet_span = SAMPLE_RATE / 5;  // the stretch of audio whose loudness is judged
  std::size_t step = SAMPLE_RATE / 100;      // candidate cuts lie this far apart
};

// Settings for windows of about `seconds`, the cut moving up to a tenth of that.
WindowSettings window_settings(double seconds);

// Not thread-safe; one per stream.
class WindowCutter {
 public:
  explicit WindowCutter(WindowSettings settings = {});

  // Adds samples that follow the ones given before.
  void push(std::span<const float> samples);
  // The next window once enough audio has arrived to place its cut. After
  // the stream has ended (`stream_ended`), also the rest, shorter windows
  // included; none when nothing is left.
  std::optional<AudioWindow> next(bool stream_ended);

 private:
  std::size_t quietest_cut() const;

  WindowSettings settings_;
  std::vector<float> buffer_;
  std::size_t buffer_start_ = 0;
};

}  // namespace wq
