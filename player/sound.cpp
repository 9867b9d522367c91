/*
 * Carries decoded 16-bit stereo from a ring to the device in whatever sample format and channel
 * count it opened with. `open_audio_output` settles the configuration, builds the callbacks around
 * the cells it shares with them and starts the stream. From then on the device calls
 * `fill_output`, which picks the `fill_as` for the format; that drains the ring, pads with silence
 * and reports the frames really played to the clock. Locks nest in one order, the queue's and then
 * the clock's.
 */
#include "player/sound.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace wq {

namespace {

// In samples, so 2048 stereo frames. Ring sizes must be powers of two, because positions wrap with
// a mask.
constexpr std::size_t SMALLEST_RING = 4096;

// The device's sample for the value x (1.0 is full scale).
template <SampleFormat Format>
void store_sample(std::byte* at, float x) {
  if constexpr (Format == SampleFormat::f32) {
    std::memcpy(at, &x, sizeof x);
  } else if constexpr (Format == SampleFormat::f64) {
    const double wide = x;
    std::memcpy(at, &wide, sizeof wide);
  } else if constexpr (Format == SampleFormat::i16 || Format == SampleFormat::u16) {
    // 1.0 scales to 32768, one too many, and is clamped to 32767; -1.0 fits exactly. NaN is sorted
    // out first, as it would pass through the clamp and its conversion to an integer is undefined.
    const double scaled =
        std::isnan(x) ? 0.0 : std::clamp(static_cast<double>(x) * 32768.0, -32768.0, 32767.0);
    const auto value = static_cast<std::int16_t>(scaled);  // truncates toward zero
    if constexpr (Format == SampleFormat::i16) {
      std::memcpy(at, &value, sizeof value);
    } else {
      // Flipping the top bit moves the range up by half: -32768 becomes 0, 0 becomes 32768 and
      // 32767 becomes 65535.
      const auto flipped = static_cast<std::uint16_t>(static_cast<std::uint16_t>(value) ^ 0x8000u);
      std::memcpy(at, &flipped, sizeof flipped);
    }
  } else if constexpr (Format == SampleFormat::i32) {
    const double scaled = static_cast<double>(x) * 2147483648.0;
    std::int32_t value = 0;
    // The limits are tested before the cast, which is undefined for values out of range. NaN fails
    // both tests and stays 0.
    if (scaled >= 2147483647.0)
      value = std::numeric_limits<std::int32_t>::max();
    else if (scaled <= -2147483648.0)
      value = std::numeric_limits<std::int32_t>::min();
    else if (!std::isnan(scaled))
      value = static_cast<std::int32_t>(scaled);
    std::memcpy(at, &value, sizeof value);
  }
}

template <SampleFormat Format>
void fill_as(const FillContext& context, std::span<std::byte> buffer) {
  constexpr std::size_t BYTES = Format == SampleFormat::f64                                  ? 8
                                : Format == SampleFormat::i32 || Format == SampleFormat::f32 ? 4
                                                                                             : 2;
  const std::size_t channels = context.config.channels;
  // Needs a channel count above zero, which `open_audio_output` checks. For example, 4096 bytes of
  // stereo f32 are 4096 / (4 * 2) = 512 frames.
  const std::size_t frames = buffer.size() / (BYTES * channels);
  std::byte* out = buffer.data();
  // Goes through `store_sample` because silence is not zero bytes in every format: for u16 it is
  // 0x8000.
  const auto silence_from = [&](std::size_t frame) {
    for (std::size_t sample = frame * channels; sample < frames * channels; ++sample)
      store_sample<Format>(out + sample * BYTES, 0.0f);
  };
  if (!context.flowing->load(std::memory_order_acquire)) {
    silence_from(0);
    return;
  }

  std::lock_guard lock(context.queue->lock);
  SampleRing& ring = context.queue->samples;
  const float volume = context.volume->load(std::memory_order_relaxed);
  std::uint64_t played = 0;
  for (; played < frames; ++played) {
    // Dropping the odd sample keeps the channels in step: the next append starts with a left
    // sample again.
    if (ring.size() < 2) {
      if (ring.size() == 1) ring.take_front();  // a lone leftover sample is never played
      break;
    }
    // 32767 becomes 1.0 and -32768 slightly less than -1.0, which the integer formats clamp and
    // the float formats pass on.
    const float left = static_cast<float>(ring.take_front()) / 32767.0f * volume;
    const float right = static_cast<float>(ring.take_front()) / 32767.0f * volume;
    std::byte* frame = out + played * channels * BYTES;
    if (channels == 1) {
      store_sample<Format>(frame, (left + right) * 0.5f);
      continue;
    }
    store_sample<Format>(frame, left);
    store_sample<Format>(frame + BYTES, right);
    for (std::size_t channel = 2; channel < channels; ++channel)
      store_sample<Format>(frame + channel * BYTES, 0.0f);
  }
  silence_from(played);
  // Only queued frames count. With 300 frames queued for a buffer of 1024, the clock advances by
  // 300 and the other 724 are silence; an empty queue leaves the clock untouched.
  if (played > 0) note_played(*context.clock, played, context.config.rate);
}

}  // namespace

std::size_t sample_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::i16:
    case SampleFormat::u16:
      return 2;
    case SampleFormat::i32:
    case SampleFormat::f32:
      return 4;
    case SampleFormat::f64:
      return 8;
    case SampleFormat::other:
      break;
  }
  return 0;
}

void SampleRing::reserve_for(std::size_t more) {
  if (size_ + more <= ring_.size()) return;
  // Doubles as the growth policy: 4000 held plus 1000 more gives 8192. The copy below unwraps the
  // old ring, so the oldest sample lands at index 0.
  std::vector<std::int16_t> grown(std::max(SMALLEST_RING, std::bit_ceil(size_ + more)));
  for (std::size_t index = 0; index < size_; ++index)
    grown[index] = ring_[(head_ + index) & (ring_.size() - 1)];
  ring_ = std::move(grown);
  head_ = 0;
}

void SampleRing::append(std::span<const std::int16_t> samples) {
  reserve_for(samples.size());
  // Taken after `reserve_for`, which may have changed the ring's size.
  const std::size_t mask = ring_.size() - 1;
  std::size_t tail = (head_ + size_) & mask;
  for (const std::int16_t sample : samples) {
    ring_[tail] = sample;
    tail = (tail + 1) & mask;
  }
  size_ += samples.size();
}

void SampleRing::append_silence(std::size_t count) {
  reserve_for(count);
  const std::size_t mask = ring_.size() - 1;
  std::size_t tail = (head_ + size_) & mask;
  for (std::size_t index = 0; index < count; ++index) {
    // Written out because the slot may still hold a sample played earlier.
    ring_[tail] = 0;
    tail = (tail + 1) & mask;
  }
  size_ += count;
}

// The ring must not be empty, or `size_` would wrap around; `fill_as` checks the size first.
std::int16_t SampleRing::take_front() {
  const std::int16_t sample = ring_[head_];
  head_ = (head_ + 1) & (ring_.size() - 1);
  --size_;
  return sample;
}

std::optional<OutputConfig> choose_output_config(const OutputConfig& mix,
                                                 const std::optional<std::vector<ConfigRange>>& ranges) {
  OutputConfig chosen = mix;
  if (mix.channels != 2) {
    if (!ranges) return std::nullopt;
    const auto stereo = std::find_if(ranges->begin(), ranges->end(),
                                     [](const ConfigRange& range) { return range.channels == 2; });
    if (stereo != ranges->end()) {
      chosen.channels = 2;
      // The inner max keeps the bounds in order, as `std::clamp` requires. A 44100 mix with a
      // range of 48000 to 96000 opens at 48000.
      chosen.rate = std::clamp(mix.rate, stereo->min_rate, std::max(stereo->min_rate, stereo->max_rate));
      chosen.format = stereo->format;
    }
  }
  if (chosen.format == SampleFormat::other || chosen.channels == 0 || chosen.rate == 0) return std::nullopt;
  return chosen;
}

std::optional<AudioOutput> open_audio_output(AudioHost& host) {
  AudioOutput output;
  auto device = host.default_device();
  if (!device) return std::nullopt;
  auto mix = device->default_config();
  if (!mix) return std::nullopt;
  std::optional<std::vector<ConfigRange>> ranges;
  if (mix->channels != 2) {
    auto listed = device->supported_ranges();
    // If listing fails, `ranges` stays none and the choice below gives up.
    if (listed) ranges = std::move(*listed);
  }
  const auto config = choose_output_config(*mix, ranges);
  if (!config) return std::nullopt;

  const auto make_callbacks = [&output](const OutputConfig& actual) {
    // Copies the shared pointers, so the callbacks own their cells and don't depend on the local
    // `output`, which is returned to the caller.
    FillContext context{output.queue, output.clock, output.flowing, output.volume, actual};
    return StreamCallbacks{
        .data = [context](std::span<std::byte> buffer) { fill_output(context, buffer); },
        .error = [underruns =
                      output.underruns](const DeviceError& error) { on_output_error(*underruns, error); },
    };
  };
  auto stream = device->build_stream(*config, make_callbacks);
  if (!stream) return std::nullopt;
  // The device may have opened with other values than those asked for, so they are checked again;
  // the rate is taken from here too.
  const OutputConfig actual = (*stream)->config();
  if (sample_bytes(actual.format) == 0 || actual.channels == 0 || actual.rate == 0) return std::nullopt;
  if (!(*stream)->play()) return std::nullopt;
  output.stream = std::move(*stream);
  output.rate = actual.rate;
  return output;
}

void fill_output(const FillContext& context, std::span<std::byte> buffer) {
  switch (context.config.format) {
    case SampleFormat::i16:
      return fill_as<SampleFormat::i16>(context, buffer);
    case SampleFormat::i32:
      return fill_as<SampleFormat::i32>(context, buffer);
    case SampleFormat::u16:
      return fill_as<SampleFormat::u16>(context, buffer);
    case SampleFormat::f32:
      return fill_as<SampleFormat::f32>(context, buffer);
    case SampleFormat::f64:
      return fill_as<SampleFormat::f64>(context, buffer);
    case SampleFormat::other:
      break;
  }
  std::memset(buffer.data(), 0, buffer.size());
}

void on_output_error(std::atomic<std::uint64_t>& underruns, const DeviceError& error) {
  if (error.underrun) {
    underruns.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::fprintf(stderr, "sound: %s\n", error.description.c_str());
}

void note_played(AudioClock& clock, std::uint64_t frames, std::uint32_t rate) {
  std::lock_guard lock(clock.lock);
  clock.played += frames;
  clock.last_tick = std::chrono::steady_clock::now();
  // 1024 frames at 48000 a second give a cap of about 0.021 s.
  clock.cap = static_cast<double>(frames) / rate;
}

void reset_audio_clock(AudioClock& clock) {
  std::lock_guard lock(clock.lock);
  clock.played = 0;
  clock.cap = 0;
  clock.last_tick.reset();
}

}  // namespace wq
