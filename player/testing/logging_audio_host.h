#pragma once
// A sound system that passes everything to another one and writes down
// every device buffer its stream fills: when the callback began and how many
// frames it handed over. For tests and benchmarks that map a sample of the
// device's output to the moment it was handed to the device.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/audio_host.h"
#include "player/player_state.h"

namespace wq::testing {

struct BufferRecord {
  SteadyTime at{};
  std::uint32_t frames = 0;
};

class BufferLog {
 public:
  explicit BufferLog(std::size_t capacity) : records_(capacity) {}
  // Called by the device's thread; drops records past the capacity.
  void add(SteadyTime at, std::uint32_t frames);
  // The records so far, oldest first.
  std::vector<BufferRecord> records() const;

 private:
  std::vector<BufferRecord> records_;
  std::atomic<std::size_t> count_{0};
};

class LoggingAudioHost final : public AudioHost {
 public:
  LoggingAudioHost(std::shared_ptr<AudioHost> inner, std::size_t capacity = 1 << 16);
  std::unique_ptr<AudioDevice> default_device() override;
  // The buffers of every stream this host built, in order.
  const BufferLog& log() const { return *log_; }
  // The configuration the last stream ran.
  OutputConfig running() const;

 private:
  std::shared_ptr<AudioHost> inner_;
  std::shared_ptr<BufferLog> log_;
  std::shared_ptr<std::atomic<std::uint64_t>> running_;  // packed channels, rate and format
};

}  // namespace wq::testing
