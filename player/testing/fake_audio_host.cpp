/*
 * Plays a sound device for tests: the player builds streams through it, while the test pulls
 * buffers, reports errors and sets failures. Host, device and stream hold one mutex-guarded state
 * by shared pointer, so it lives as long as the last of them. Building a stream stores the
 * player's callbacks there, pulling and reporting run them under the lock, and destroying the
 * stream clears them.
 */
#include "player/testing/fake_audio_host.h"

#include <cstring>

namespace wq::testing {

// The running configuration and the callbacks are set together under the mutex, so a pull never
// pairs new callbacks with an old format. The mutex isn't recursive: a data or error callback must
// not call back into the host or the stream.
struct FakeAudioHost::Shared {
  mutable std::mutex mutex;
  std::optional<StreamCallbacks> callbacks;  // while a stream exists
  OutputConfig running;
  std::optional<OutputConfig> asked;
  int plays = 0;
  int pauses = 0;
  bool plays_fail = false;
  bool lost = false;
};

namespace {

class FakeStream final : public AudioStream {
 public:
  explicit FakeStream(std::shared_ptr<FakeAudioHost::Shared> shared) : shared_(std::move(shared)) {}
  // Waits for a pull or report in progress, so none of the stream's callbacks runs once it is
  // gone.
  ~FakeStream() override {
    std::lock_guard lock(shared_->mutex);
    shared_->callbacks.reset();
  }
  OutputConfig config() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
  }
  Result<void> play() override {
    std::lock_guard lock(shared_->mutex);
    // Counted before the failure check, so a refused play shows in the count too.
    ++shared_->plays;
    if (shared_->plays_fail) return fail("the device refused to play");
    return {};
  }
  Result<void> pause() override {
    std::lock_guard lock(shared_->mutex);
    ++shared_->pauses;
    return {};
  }
  bool lost() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->lost;
  }

 private:
  std::shared_ptr<FakeAudioHost::Shared> shared_;
};

class FakeDevice final : public AudioDevice {
 public:
  FakeDevice(FakeDeviceSettings settings, std::shared_ptr<FakeAudioHost::Shared> shared)
      : settings_(std::move(settings)), shared_(std::move(shared)) {}

  Result<OutputConfig> default_config() override {
    if (!settings_.mix) return fail("no mix format");
    return *settings_.mix;
  }
  Result<std::vector<ConfigRange>> supported_ranges() override {
    if (!settings_.ranges) return fail("no ranges");
    return *settings_.ranges;
  }
  Result<std::unique_ptr<AudioStream>> build_stream(
      const OutputConfig& config,
      const std::function<StreamCallbacks(const OutputConfig&)>& make_callbacks) override {
    const OutputConfig running = settings_.runs_as.value_or(config);
    {
      std::lock_guard lock(shared_->mutex);
      shared_->asked = config;
    }
    // The request is already stored here, so a test can see what a failed build was asked for. The
    // callbacks are never made in that case.
    if (settings_.build_fails) return fail("no stream");
    StreamCallbacks callbacks = make_callbacks(running);
    std::lock_guard lock(shared_->mutex);
    shared_->running = running;
    shared_->callbacks = std::move(callbacks);
    return std::unique_ptr<AudioStream>(new FakeStream(shared_));
  }

 private:
  FakeDeviceSettings settings_;
  std::shared_ptr<FakeAudioHost::Shared> shared_;
};

}  // namespace

FakeAudioHost::FakeAudioHost(FakeDeviceSettings settings)
    : settings_(std::move(settings)), shared_(std::make_shared<Shared>()) {}

std::unique_ptr<AudioDevice> FakeAudioHost::default_device() {
  if (!settings_.present) return nullptr;
  return std::make_unique<FakeDevice>(settings_, shared_);
}

bool FakeAudioHost::streaming() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->callbacks.has_value();
}

std::optional<OutputConfig> FakeAudioHost::asked() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->asked;
}

std::vector<std::byte> FakeAudioHost::pull(std::size_t frames) {
  // The callback runs under the host's lock, as a device runs it on one
  // thread: the stream can't be dropped meanwhile.
  std::lock_guard lock(shared_->mutex);
  if (!shared_->callbacks) return {};
  // 512 stereo frames of 4-byte samples take 512 × 2 × 4 = 4096 bytes. Bytes the callback leaves
  // unwritten keep the 0x5a, so they can be told from zeros.
  std::vector<std::byte> buffer(frames * shared_->running.channels * sample_bytes(shared_->running.format),
                                std::byte{0x5a});
  shared_->callbacks->data(buffer);
  return buffer;
}

void FakeAudioHost::report(const DeviceError& error) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->callbacks) shared_->callbacks->error(error);
}

int FakeAudioHost::plays() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->plays;
}

int FakeAudioHost::pauses() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->pauses;
}

void FakeAudioHost::fail_plays(bool fail) {
  std::lock_guard lock(shared_->mutex);
  shared_->plays_fail = fail;
}

void FakeAudioHost::lose_device() {
  std::lock_guard lock(shared_->mutex);
  shared_->lost = true;
}

// Copies rather than casts, as the bytes may not be read through a float pointer. Left-over bytes
// are dropped: 10 bytes give 2 samples.
std::vector<float> float_samples(const std::vector<std::byte>& buffer) {
  std::vector<float> samples(buffer.size() / sizeof(float));
  std::memcpy(samples.data(), buffer.data(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace wq::testing
