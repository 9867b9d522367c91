#pragma once
// What the audio output needs of a sound system, and nothing more: the
// default output device, its mix format and supported ranges, and an output
// stream that calls back on the sound system's own thread for every device
// buffer. The output logic (sound.h) is written against this interface
// only; each backend (sound_sdl.h, the fake host of the tests) implements
// it and knows nothing of the others.
//
// A device buffer holds interleaved samples of the stream's format, a whole
// number of frames (one sample per channel). The data callback must fill
// the whole buffer; it runs on the backend's thread, never on two threads at
// once, and must neither wait nor allocate.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace wq {

enum class SampleFormat : std::uint8_t {
  i16,    // signed 16-bit integer
  i32,    // signed 32-bit integer
  u16,    // unsigned 16-bit integer, silence at 32768
  f32,    // 32-bit float
  f64,    // 64-bit float
  other,  // anything the output can't write
};

std::size_t sample_bytes(SampleFormat format);

struct OutputConfig {
  std::uint16_t channels = 2;
  std::uint32_t rate = 48000;  // frames per second
  SampleFormat format = SampleFormat::f32;
  bool operator==(const OutputConfig&) const = default;
};

// Configurations a device accepts: this channel count and format at any
// rate from `min_rate` to `max_rate`.
struct ConfigRange {
  std::uint16_t channels = 2;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::f32;
};

// An error the device reports while its stream runs.
struct DeviceError {
  bool underrun = false;  // a buffer underrun or overrun
  std::string description;
};

struct StreamCallbacks {
  std::function<void(std::span<std::byte> buffer)> data;
  std::function<void(const DeviceError& error)> error;
};

// A running output stream. Dropping it stops the device and ends its
// callbacks; by then the callbacks and what they hold are released.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // The configuration the device really runs, which may differ in rate and
  // format from the one asked for.
  virtual OutputConfig config() const = 0;
  virtual Result<void> play() = 0;
  virtual Result<void> pause() = 0;
  // The device stopped on its own (unplugged, its server gone).
  virtual bool lost() const = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual Result<OutputConfig> default_config() = 0;
  virtual Result<std::vector<ConfigRange>> supported_ranges() = 0;
  // Builds a paused stream near `config` with the device's default buffer
  // size. `make_callbacks` is called once, before any callback can run,
  // with the configuration the stream really runs.
  virtual Result<std::unique_ptr<AudioStream>> build_stream(
      const OutputConfig& config,
      const std::function<StreamCallbacks(const OutputConfig&)>& make_callbacks) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The default output device; none when there is no usable one.
  virtual std::unique_ptr<AudioDevice> default_device() = 0;
};

}  // namespace wq
