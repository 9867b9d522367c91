#pragma once
// Transcribing one stretch with the worker program: start the worker on the
// stretch's media file, read the words it prints as JSON lines, group them
// into transcript lines, store them batch by batch (moving the stretch's
// `reached` mark), report progress, and turn the worker's exit, a stop request
// or bad output into a result.
//
// The worker's boundary: the command line built here, standard input kept
// open (it quits when it closes), one JSON object per line on standard output
// ({"words":[{"start","end","text"}...],"end":N}, seconds in the media file's
// time), diagnostics on standard error, exit code 0 on success.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/vods/stretch_record.h"
#include "core/vods/vod_record.h"

namespace wq {

// How to start the worker.
struct WorkerSetup {
  std::filesystem::path exe;
  std::filesystem::path model;                   // the model folder
  std::vector<std::filesystem::path> path_dirs;  // put in front of PATH and the library search path
  std::string provider;                          // "cpu" or "cuda"
  unsigned batch = 1;
};

// The media file to transcribe and the VOD time at which it begins (0 for a
// file of the whole VOD, the section's start for a downloaded section).
struct MediaInput {
  std::filesystem::path path;
  double offset = 0;
};

// Called with `transcribing` and the fraction of the stretch done.
using StretchProgressReporter = std::function<void(VodStatus, double)>;

// The longest line the worker may print; a longer one is unreadable output.
inline constexpr std::size_t MAX_WORKER_LINE = 8 * 1024 * 1024;

// Runs the worker over the stretch (from the larger of its start and its
// `reached`). The answer is the number of old segments the stores removed.
// A stop request ends the run with the canceled error within about 100 ms,
// storing the words of the unfinished line. Batches stored before a failure
// stay, and `reached` stays where the last store put it. `quiet` runs on each
// wait of about 100 ms that brought no output.
Result<uint64_t> run_worker_stretch(LibraryDb& db, const VodRecord& vod, int64_t stretch_id,
                                    const WorkerSetup& setup, const std::filesystem::path& ffmpeg,
                                    const MediaInput& media, const std::atomic<bool>& stop,
                                    const StretchProgressReporter& report,
                                    const std::function<void()>& quiet = {});

// The worker's command line after the program name.
std::vector<std::string> worker_arguments(const WorkerSetup& setup, const std::filesystem::path& ffmpeg,
                                          const MediaInput& media, double resume_at,
                                          std::optional<double> end);

}  // namespace wq
