#pragma once
// A sound system for tests: the test sets what the device offers and what
// fails, and plays the device itself by pulling buffers through the stream's
// data callback, at whatever pace it likes. Safe to use from the test's
// thread while the player's threads use the stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "player/audio_host.h"

namespace wq::testing {

struct FakeDeviceSettings {
  bool present = true;
  // The mix format; none when it can't be read.
  std::optional<OutputConfig> mix = OutputConfig{};
  // The supported ranges; none when they can't be listed.
  std::optional<std::vector<ConfigRange>> ranges = std::vector<ConfigRange>{};
  bool build_fails = false;
  // The stream runs this instead of the configuration asked for.
  std::optional<OutputConfig> runs_as = std::nullopt;
};

class FakeAudioHost final : public AudioHost {
 public:
  explicit FakeAudioHost(FakeDeviceSettings settings = {});
  std::unique_ptr<AudioDevice> default_device() override;

  // Whether a stream exists (built and not yet dropped).
  bool streaming() const;
  // The configuration the last stream was asked for.
  std::optional<OutputConfig> asked() const;
  // Fills one buffer of `frames` frames through the data callback, as the
  // device would; empty without a stream.
  std::vector<std::byte> pull(std::size_t frames);
  // Passes an error to the stream's error callback.
  void report(const DeviceError& error);
  // Play and pause commands received; how many of them fail from now on.
  int plays() const;
  int pauses() const;
  void fail_plays(bool fail);
  void lose_device();

  struct Shared;

 private:
  FakeDeviceSettings settings_;
  std::shared_ptr<Shared> shared_;
};

// The samples of a pulled buffer of 32-bit floats.
std::vector<float> float_samples(const std::vector<std::byte>& buffer);

}  // namespace wq::testing
