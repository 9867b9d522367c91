#pragma once
// The audio output of one open player: the default device's stream, the
// queue of decoded stereo samples the sound thread fills, and the device's
// data callback, which takes from that queue, applies the volume, writes the
// device's format and channel count and advances the output's `AudioClock`
// by the frames it handed over. While sound plays, the player's position
// follows that clock, so the device's pace is the player's pace.
//
// Threads: the sound thread owns the output and appends to or clears the
// queue; the backend's thread runs `fill_output`. The callback takes the
// queue lock once per buffer and, inside it, the clock's lock; it never
// allocates (the queue only grows on the sound thread's appends) and never
// waits for decoding. `flowing`, `volume` and `underruns` are atomics.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "player/audio_host.h"
#include "player/player_state.h"

namespace wq {

// Interleaved stereo samples, left first, in a ring that grows as needed on
// appends and never shrinks, so that taking from the front frees nothing.
// Not locked itself: `OutputQueue` guards it.
class SampleRing {
 public:
  std::size_t size() const { return size_; }
  void clear() {
    head_ = 0;
    size_ = 0;
  }
  void append(std::span<const std::int16_t> samples);
  // Appends `count` zero samples.
  void append_silence(std::size_t count);
  std::int16_t take_front();

 private:
  void reserve_for(std::size_t more);

  std::vector<std::int16_t> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

struct OutputQueue {
  std::mutex lock;
  SampleRing samples;
};

// Everything the data callback reads, besides the buffer: the shared cells
// and two values fixed when the stream was built.
struct FillContext {
  std::shared_ptr<OutputQueue> queue;
  std::shared_ptr<AudioClock> clock;
  std::shared_ptr<std::atomic<bool>> flowing;
  std::shared_ptr<std::atomic<float>> volume;
  OutputConfig config;  // the stream's channels, rate and format
};

struct AudioOutput {
  std::unique_ptr<AudioStream> stream;
  std::shared_ptr<OutputQueue> queue = std::make_shared<OutputQueue>();
  std::shared_ptr<AudioClock> clock = std::make_shared<AudioClock>();
  // While false the callback writes silence and touches neither the queue nor the clock.
  std::shared_ptr<std::atomic<bool>> flowing = std::make_shared<std::atomic<bool>>(false);
  // The gain of every sample, 0 … 1; the player's volume cell is made to refer to it.
  std::shared_ptr<std::atomic<float>> volume = std::make_shared<std::atomic<float>>(1.0f);
  // Underruns and overruns the device reported since the count was last reset.
  std::shared_ptr<std::atomic<std::uint64_t>> underruns = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint32_t rate = 0;  // frames per second of the stream; the sound is decoded at this rate
};

// The configuration to open, from the device's mix format and, when that is
// not stereo, its supported ranges: the first stereo range, at the mix rate
// clamped into it; with no stereo range, the mix format as it is. None when
// the ranges can't be read (`ranges` none) or the format can't be written.
std::optional<OutputConfig> choose_output_config(const OutputConfig& mix,
                                                 const std::optional<std::vector<ConfigRange>>& ranges);

// Opens and starts the host's default output device, writing silence until
// `flowing` is set. None on any failure, silently.
std::optional<AudioOutput> open_audio_output(AudioHost& host);

// The data callback: fills one device buffer (a whole number of frames of
// the context's format and channel count).
void fill_output(const FillContext& context, std::span<std::byte> buffer);

// The error callback: an underrun or overrun is counted, anything else
// printed on standard error.
void on_output_error(std::atomic<std::uint64_t>& underruns, const DeviceError& error);

// `played` += frames, `last_tick` := now, `cap` := frames / rate seconds, under the clock's lock.
void note_played(AudioClock& clock, std::uint64_t frames, std::uint32_t rate);
// Back to a fresh record: nothing played, no cap, no tick.
void reset_audio_clock(AudioClock& clock);

}  // namespace wq
