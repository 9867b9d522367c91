/*
 * Collects samples in one buffer and takes windows off its front. A window is cut once the buffer
 * reaches past the furthest candidate cut, or, after the stream's end, from whatever is left.
 * Callers push a chunk and then call next until it gives none.
 */
#include "worker/window_cutter.h"

#include <algorithm>

namespace wq {

WindowSettings window_settings(double seconds) {
  WindowSettings settings;
  settings.nominal = static_cast<std::size_t>(seconds * SAMPLE_RATE);
  settings.reach = settings.nominal / 10;
  return settings;
}

WindowCutter::WindowCutter(WindowSettings settings) : settings_(settings) {}

void WindowCutter::push(std::span<const float> samples) {
  buffer_.insert(buffer_.end(), samples.begin(), samples.end());
}

std::optional<AudioWindow> WindowCutter::next(bool stream_ended) {
  // The last candidate cut needs half a quiet span after it: by default 30 + 3 + 0.1 = 33.1 s.
  const std::size_t needed = settings_.nominal + settings_.reach + settings_.quiet_span / 2;
  if (buffer_.size() < needed && !(stream_ended && !buffer_.empty())) return std::nullopt;
  const std::size_t cut = buffer_.size() < needed ? buffer_.size() : quietest_cut();

  AudioWindow window;
  window.first_sample = buffer_start_;
  window.samples.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(cut));
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(cut));
  // Keeps the next window's first_sample right where this one ended.
  buffer_start_ += cut;
  return window;
}

std::size_t WindowCutter::quietest_cut() const {
  const std::size_t half = settings_.quiet_span / 2;
  // The reach is limited so that first is at least half and `from` can't wrap below zero; nominal
  // must be no less than half.
  const std::size_t first = settings_.nominal - std::min(settings_.reach, settings_.nominal - half);
  const std::size_t last = settings_.nominal + settings_.reach;

  // Running sums of squares over the searched region make each candidate's
  // loudness one subtraction.
  const std::size_t from = first - half;
  // Entry k sums the first k samples from `from`, hence one entry more than samples.
  std::vector<double> energy_before(last + half - from + 1, 0.0);
  for (std::size_t i = from; i < last + half; ++i) {
    const double sample = buffer_[i];
    energy_before[i - from + 1] = energy_before[i - from] + sample * sample;
  }

  std::size_t best = settings_.nominal;
  // Negative means no candidate yet; a sum of squares can't be.
  double best_energy = -1;
  for (std::size_t cut = first; cut <= last; cut += settings_.step) {
    const double energy = energy_before[cut + half - from] - energy_before[cut - half - from];
    const auto distance = [&](std::size_t at) {
      return at > settings_.nominal ? at - settings_.nominal : settings_.nominal - at;
    };
    // Among equally quiet moments (digital silence), the one nearest the nominal end.
    if (best_energy < 0 || energy < best_energy ||
        (energy == best_energy && distance(cut) < distance(best))) {
      best = cut;
      best_energy = energy;
    }
  }
  return best;
}

}  // namespace wq
