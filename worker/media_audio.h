#pragma once
// The media's sound as 16 kHz mono float samples, decoded by FFmpeg (through
// the input guards) from a start time to an optional end time.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "core/base/unique_fd.h"
#include "core/process/child_process.h"

namespace wq {

// One FFmpeg run. One reader at a time. Dropping it kills a run that still goes.
class MediaAudio {
 public:
  // Starts FFmpeg on the media from `start` seconds, up to `end` when given.
  static Result<std::unique_ptr<MediaAudio>> open(const std::filesystem::path& ffmpeg,
                                                  const std::string& media, double start,
                                                  std::optional<double> end);
  ~MediaAudio();

  // Reads the next samples into `into`, waiting for at least one: how many
  // were read, 0 at the end of the sound. At the end, fails when FFmpeg
  // failed, with the last line of its report.
  Result<std::size_t> read(std::span<float> into);

  // Kills FFmpeg, so a `read` waiting on another thread returns. Thread-safe.
  void stop();

 private:
  MediaAudio() = default;
  Result<void> finish();

  std::unique_ptr<ChildProcess> process_;
  std::shared_ptr<process_detail::ChildState> stopper_;
  UniqueFd output_;
  std::shared_ptr<std::string> errors_ = std::make_shared<std::string>();
  std::jthread error_reader_;
  std::vector<char> partial_;  // the bytes of a sample split between two reads
};

// The FFmpeg arguments (after the program) that decode the media's first
// sound stream from `start` to `end` into 16 kHz mono 32-bit float samples on
// standard output.
std::vector<std::string> media_audio_arguments(const std::string& media, double start,
                                               std::optional<double> end);

}  // namespace wq
