#pragma once
// Progress of the long installers (tool setup, GPU add-on, yt-dlp update)
// and the end of a run, sent to the front end as events.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/base/steady_now.h"
#include "core/setup/work_marks.h"

namespace wq {

struct SetupProgress {
  std::string step;                        // what is happening now, for the user
  std::uint64_t done = 0;                  // bytes finished over the whole run
  std::optional<std::uint64_t> total;      // bytes of the whole run, when known
  std::uint64_t file_done = 0;             // bytes of the current file so far
  std::optional<std::uint64_t> file_size;  // size of the current file, when known
  std::uint64_t part = 1;                  // 1-based number of the current file
  std::uint64_t parts = 1;                 // number of files of the run
};

// The event payload: the seven fields, plus `item` ("yt-dlp", "ffmpeg",
// "deno", "model") when given.
nlohmann::ordered_json progress_payload(const SetupProgress& progress,
                                        std::optional<std::string_view> item = {});

// Sends one run's throttled progress (`setup-progress`, `gpu-progress`): the
// first report and every change of step go out at once; reports of an
// unchanged step at most once per 250 ms; a dropped report is never sent
// later. For the GPU add-on every report, sent or not, also becomes the
// latest progress in `marks`. Thread-safe; reports leave in the order made.
class ProgressReporter {
 public:
  ProgressReporter(EventSink& events, std::string event, WorkMarks* gpu_marks = nullptr,
                   SteadyNow now = std::chrono::steady_clock::now);

  void report(const SetupProgress& progress, std::optional<std::string_view> item = {});

 private:
  EventSink& events_;
  std::string event_;
  WorkMarks* gpu_marks_;
  SteadyNow now_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_sent_;
  std::string last_step_;
};

// `yt-dlp-progress`: every report is sent.
void send_ytdlp_progress(EventSink& events, const SetupProgress& progress);

// The payload of a done event: null for success and for a cancel (however
// wrapped), else the error's text.
nlohmann::json done_payload(const Result<void>& outcome);

// Ends a run: for the GPU add-on clears its latest progress, frees the run's
// mark, then sends the done event (`setup-done`, `gpu-done`). The mark is
// free before the event goes out, so a front end that asks for the status
// in answer already sees the run as over.
void finish_run(EventSink& events, std::string_view done_event, std::atomic<std::uint8_t>& mark,
                const Result<void>& outcome, WorkMarks* gpu_marks = nullptr);

}  // namespace wq
