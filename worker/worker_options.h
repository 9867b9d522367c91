#pragma once
// The worker's command line:
//   wrenquill-worker --model FOLDER [--provider cpu|cuda] [--batch N]
//       [--exit-on-stdin-close] [--ffmpeg PATH] [--start SECONDS]
//       [--end SECONDS] [--window SECONDS] MEDIA
// Times are seconds from the start of the media file. --window sets the
// length of the windows the sound is cut into (30 s when not given; tests
// use shorter ones).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/base/error.h"

namespace wq {

struct WorkerOptions {
  std::filesystem::path model;
  std::string provider = "cpu";
  std::size_t batch = 1;
  bool exit_on_stdin_close = false;
  std::filesystem::path ffmpeg = "ffmpeg";
  double start = 0;
  std::optional<double> end;
  double window = 30;
  std::string media;
};

// Reads the arguments (without the program name). `default_provider` is the
// provider when none is given. Fails with one sentence naming the fault.
Result<WorkerOptions> parse_worker_options(std::span<const std::string> arguments,
                                           std::string default_provider = "cpu");

}  // namespace wq
