/*
 * Wraps another sound system's device so that each buffer its stream fills is timed and counted in
 * frames. The wrapped device builds the stream itself; the wrapper just puts its own data callback
 * around the player's. Host and device share the log and the packed configuration, which are
 * written and read without a lock.
 */
#include "player/testing/logging_audio_host.h"

#include <algorithm>
#include <chrono>

namespace wq::testing {

namespace {

// Channels take bits 48 to 63, the rate bits 8 to 39 and the format the low 8, so the format's
// value must stay below 256. With everything in one atomic word, a reader can't get half of one
// configuration and half of another.
std::uint64_t pack(const OutputConfig& config) {
  return std::uint64_t{config.channels} << 48 | std::uint64_t{config.rate} << 8 |
         static_cast<std::uint64_t>(config.format);
}

OutputConfig unpack(std::uint64_t packed) {
  return OutputConfig{.channels = static_cast<std::uint16_t>(packed >> 48),
                      .rate = static_cast<std::uint32_t>(packed >> 8),
                      .format = static_cast<SampleFormat>(packed & 0xff)};
}

class LoggingDevice final : public AudioDevice {
 public:
  LoggingDevice(std::unique_ptr<AudioDevice> inner, std::shared_ptr<BufferLog> log,
                std::shared_ptr<std::atomic<std::uint64_t>> running)
      : inner_(std::move(inner)), log_(std::move(log)), running_(std::move(running)) {}

  Result<OutputConfig> default_config() override { return inner_->default_config(); }
  Result<std::vector<ConfigRange>> supported_ranges() override { return inner_->supported_ranges(); }
  Result<std::unique_ptr<AudioStream>> build_stream(
      const OutputConfig& config,
      const std::function<StreamCallbacks(const OutputConfig&)>& make_callbacks) override {
    // This lambda borrows by reference, so it may run only during this call. The data callback
    // made inside lives on with the stream and therefore owns what it uses.
    return inner_->build_stream(config, [&](const OutputConfig& actual) {
      running_->store(pack(actual));
      StreamCallbacks callbacks = make_callbacks(actual);
      const std::size_t frame_bytes = actual.channels * sample_bytes(actual.format);
      callbacks.data = [data = std::move(callbacks.data), log = log_,
                        frame_bytes](std::span<std::byte> buffer) {
        const auto at = std::chrono::steady_clock::now();
        data(buffer);
        log->add(at, static_cast<std::uint32_t>(frame_bytes ? buffer.size() / frame_bytes : 0));
      };
      return callbacks;
    });
  }

 private:
  std::unique_ptr<AudioDevice> inner_;
  std::shared_ptr<BufferLog> log_;
  std::shared_ptr<std::atomic<std::uint64_t>> running_;
};

}  // namespace

// Allocates nothing, and expects one writer at a time. The record is written before the count is
// raised with release order, so a reader that sees the new count also sees the record.
void BufferLog::add(SteadyTime at, std::uint32_t frames) {
  const std::size_t index = count_.load(std::memory_order_relaxed);
  if (index >= records_.size()) return;
  records_[index] = {at, frames};
  count_.store(index + 1, std::memory_order_release);
}

std::vector<BufferRecord> BufferLog::records() const {
  const std::size_t count = std::min(count_.load(std::memory_order_acquire), records_.size());
  return {records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(count)};
}

LoggingAudioHost::LoggingAudioHost(std::shared_ptr<AudioHost> inner, std::size_t capacity)
    : inner_(std::move(inner)),
      log_(std::make_shared<BufferLog>(capacity)),
      running_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::unique_ptr<AudioDevice> LoggingAudioHost::default_device() {
  auto device = inner_->default_device();
  if (!device) return nullptr;
  return std::make_unique<LoggingDevice>(std::move(device), log_, running_);
}

OutputConfig LoggingAudioHost::running() const {
  // The word is 0 until a stream's callbacks are made, which unpacks to no channels and a zero
  // rate.
  return unpack(running_->load());
}

}  // namespace wq::testing
