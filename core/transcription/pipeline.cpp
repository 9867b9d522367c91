#include "core/transcription/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/base/channel.h"
#include "core/base/number_text.h"
#include "core/process/child_process.h"
#include "core/process/child_registry.h"
#include "core/process/collect_pipe.h"
#include "core/process/pump_lines.h"
#include "core/process/stderr_tail.h"
#include "core/process/tool_command.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/transcription/worker_line.h"
#include "core/transcripts/replace_segments.h"
#include "core/transcripts/transcript_lines.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/stretch_steps.h"

namespace wq {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto POLL = 100ms;
// How long a worker that has closed its output may take to exit once a stop
// is asked for, before it is killed.
constexpr auto EXIT_GRACE_AFTER_STOP = 2s;

// The folders in front of the inherited value of a search-path variable,
// empty entries left out. A folder holding the separator cannot be joined.
Result<std::string> search_path_with(const std::vector<fs::path>& dirs, const char* variable) {
  std::vector<std::string> entries;
  for (const fs::path& dir : dirs) entries.push_back(dir.native());
  if (const char* inherited = std::getenv(variable)) {
    std::string_view rest(inherited);
    while (true) {
      const auto colon = rest.find(':');
      entries.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::string joined;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    if (entry.find(':') != std::string::npos)
      return fail(home_relative_path(entry) + " can't go on " + variable + ": it holds a colon");
    if (!joined.empty()) joined += ':';
    joined += entry;
  }
  return joined;
}

std::string seconds_text(double seconds) {
  return fixed_decimal(seconds, 3);
}

Error exit_failure(const ExitStatus& status, std::string_view stderr_bytes) {
  const std::string tail = stderr_tail(stderr_bytes, 3);
  if (status.signal != 0) {
    const std::string death = "worker was " + status.describe();
    return tail.empty() ? Error(death) : Error(tail).context(death);
  }
  if (!tail.empty()) return Error(tail);
  return Error("worker exited with exit code: " + std::to_string(status.code));
}

// The most worker batches stored in one commit, so progress still moves
// when the worker is far ahead of the disk.
constexpr std::size_t MAX_BATCHES_PER_COMMIT = 64;

Error too_long_line() {
  return Error("a line longer than " + std::to_string(MAX_WORKER_LINE) + " bytes")
      .context("unreadable worker output");
}

// One run's state between the worker's lines.
struct Run {
  LibraryDb& db;
  const StretchRecord& stretch;
  const MediaInput& media;
  const StretchProgressReporter& report;
  std::optional<double> span;  // only when greater than 0
  double resume_at = 0;
  double stored_to = 0;
  uint64_t total = 0;
  bool any_batch = false;
  LineBuilder lines;

  double progress_at(double at) const {
    if (!span) return 0;
    return std::clamp((at - stretch.start) / *span, 0.0, 1.0);
  }

  // The worker's batches not stored yet: their finished lines and their ends.
  std::vector<NewSegment> waiting;
  std::vector<double> waiting_ends;

  void add(WorkerLine line) {
    for (Word& word : line.words) {
      word.start += media.offset;
      word.end += media.offset;
      lines.add(std::move(word), waiting);
    }
    waiting_ends.push_back(*line.end + media.offset);
  }

  // Stores the waiting batches in one transaction.
  Result<void> store() {
    if (waiting_ends.empty()) return {};
    const double batch_end = waiting_ends.back();
    const auto pending = lines.pending_start();
    const double reached = pending ? std::max(resume_at, *pending) : batch_end;
    WQ_TRY(const uint64_t removed,
           replace_segments(db, stretch.vod_id, stretch.id, stored_to, batch_end, waiting, reached));
    total += removed;
    any_batch = true;
    stored_to = std::max(stored_to, batch_end);
    if (report)
      for (const double end : waiting_ends) report(VodStatus::transcribing, progress_at(end));
    waiting.clear();
    waiting_ends.clear();
    return {};
  }

  Result<uint64_t> finish() {
    const auto last = lines.make_line();
    std::vector<NewSegment> rest;
    if (last) rest.push_back(*last);
    const double reached = stretch.end ? *stretch.end : std::max(stored_to, last ? last->end : stored_to);
    WQ_TRY(const uint64_t removed,
           replace_segments(db, stretch.vod_id, stretch.id, stored_to, stretch.end, rest, reached));
    return total + removed;
  }

  // On a stop request the words of the unfinished line are kept, stored as a
  // line of their own without touching anything already stored.
  void keep_pending(const std::atomic<bool>& stop) {
    const auto last = lines.make_line();
    if (!last || !stop.load()) return;
    (void)replace_segments(db, stretch.vod_id, stretch.id, stored_to, stored_to, {*last}, stored_to);
  }
};

}  // namespace

std::vector<std::string> worker_arguments(const WorkerSetup& setup, const fs::path& ffmpeg,
                                          const MediaInput& media, double resume_at,
                                          std::optional<double> end) {
  std::vector<std::string> args = {"--model",
                                   setup.model.native(),
                                   "--provider",
                                   setup.provider,
                                   "--batch",
                                   std::to_string(setup.batch),
                                   "--exit-on-stdin-close",
                                   "--ffmpeg",
                                   ffmpeg.native(),
                                   "--start",
                                   seconds_text(resume_at - media.offset)};
  if (end) {
    args.push_back("--end");
    args.push_back(seconds_text(*end - media.offset));
  }
  args.push_back(media.path.native());
  return args;
}

Result<uint64_t> run_worker_stretch(LibraryDb& db, const VodRecord& vod, int64_t stretch_id,
                                    const WorkerSetup& setup, const fs::path& ffmpeg, const MediaInput& media,
                                    const std::atomic<bool>& stop, const StretchProgressReporter& report,
                                    const std::function<void()>& quiet) {
  WQ_TRY(const auto found, get_stretch(db, stretch_id));
  if (!found) return fail("That request is gone.");
  const StretchRecord& stretch = *found;

  Run run{db, stretch, media, report, std::nullopt, 0, 0, 0, false, LineBuilder(), {}, {}};
  run.resume_at = stretch.reached ? std::max(stretch.start, *stretch.reached) : stretch.start;
  run.stored_to = run.resume_at;
  const std::optional<double> until = stretch.end ? stretch.end : vod.duration;
  if (until && *until - stretch.start > 0) run.span = *until - stretch.start;
  const double first_progress = run.progress_at(run.resume_at);
  WQ_CHECK(set_stretch_status(db, stretch_id, VodStatus::transcribing, first_progress, std::nullopt));
  if (report) report(VodStatus::transcribing, first_progress);

  ToolCommand command = tool_command(setup.exe);
  command.args(worker_arguments(setup, ffmpeg, media, run.resume_at, stretch.end));
  if (!setup.path_dirs.empty()) {
    // The worker's shared libraries live beside it (or in the GPU add-on):
    // the same folders go in front of both search paths.
    for (const char* variable : {"PATH", "LD_LIBRARY_PATH"}) {
      WQ_TRY(std::string joined, search_path_with(setup.path_dirs, variable));
      command.env(variable, std::move(joined));
    }
  }
  command.stdin_to(Stdio::pipe).stdout_to(Stdio::pipe).stderr_to(Stdio::pipe);
  auto spawned = spawn_child(command);
  if (!spawned) return fail(std::move(spawned.error()).context("start " + home_relative_path(setup.exe)));
  ChildProcess& child = spawned->process;
  const ChildRegistration registration = child.register_child();
  UniqueFd stdin_pipe = std::move(*spawned->stdin_pipe);
  PipeCollector stderr_reader(std::move(*spawned->stderr_pipe));
  auto [sender, receiver] = make_channel<PumpedLine>();
  std::thread stdout_reader(pump_bounded_lines, std::move(*spawned->stdout_pipe), std::move(sender),
                            MAX_WORKER_LINE);

  auto stop_run = [&](Error error) -> Result<uint64_t> {
    child.kill();
    receiver.close();
    // A process that left the worker's group may still hold its output open;
    // the reader owns what it uses and ends when that closes.
    stdout_reader.detach();
    run.keep_pending(stop);
    return fail(std::move(error));
  };

  while (true) {
    std::optional<PumpedLine> line;
    const ReceiveStatus got = receiver.receive_for(line, POLL);
    if (got == ReceiveStatus::disconnected) break;
    if (stop.load()) return stop_run(Error::canceled());
    if (got == ReceiveStatus::timeout) {
      if (quiet) quiet();
      continue;
    }
    if (line->too_long) return stop_run(too_long_line());
    auto parsed = parse_worker_line(line->text);
    if (!parsed) return stop_run(std::move(parsed.error()).context("unreadable worker output"));
    if (!parsed->end) continue;
    run.add(std::move(*parsed));
    // Batches that are already waiting go into the same commit: a worker
    // faster than the disk costs a few commits, not one per batch.
    std::optional<Error> unreadable;
    while (run.waiting_ends.size() < MAX_BATCHES_PER_COMMIT &&
           receiver.receive_for(line, std::chrono::milliseconds(0)) == ReceiveStatus::value) {
      if (line->too_long) {
        unreadable = too_long_line();
        break;
      }
      auto more = parse_worker_line(line->text);
      if (!more) {
        unreadable = std::move(more.error()).context("unreadable worker output");
        break;
      }
      if (more->end) run.add(std::move(*more));
    }
    if (auto stored = run.store(); !stored) return stop_run(std::move(stored.error()));
    if (unreadable) return stop_run(std::move(*unreadable));
  }

  stdout_reader.join();
  stdin_pipe.reset();
  // A worker that closed its output normally exits at once; one that hangs
  // instead is killed once a stop has been asked for and a grace has passed.
  std::optional<std::chrono::steady_clock::time_point> stop_seen;
  ExitStatus status;
  while (true) {
    auto exited = child.try_wait();
    if (!exited) return fail(std::move(exited.error()));
    if (*exited) {
      status = **exited;
      break;
    }
    if (stop.load()) {
      const auto now = std::chrono::steady_clock::now();
      if (!stop_seen) stop_seen = now;
      if (now - *stop_seen >= EXIT_GRACE_AFTER_STOP) {
        child.kill();
        return fail(Error::canceled());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string stderr_bytes = stderr_reader.join();
  if (!status.success()) return fail(exit_failure(status, stderr_bytes));
  // Without a single batch the final store would wipe the stretch's range
  // and call it transcribed: a worker that reported nothing has failed.
  if (!run.any_batch) return fail("The transcription worker ended without reporting any work.");
  return run.finish();
}

}  // namespace wq
