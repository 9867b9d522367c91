#include "core/transcription/worker_loop.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/setup/model_catalogue.h"
#include "core/setup/setup_sources.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/tools/tool_location.h"
#include "core/transcription/stretch_work.h"
#include "core/vods/stretch_steps.h"
#include "core/vods/vod_events.h"

namespace wq {

namespace {

// Ready stretches of VODs the download thread could still hand to the
// transcribe thread; stretches of VODs no longer listed never leave `ready`
// and must not hold downloads back.
Result<int64_t> servable_ready_count(LibraryDb& db) {
  WQ_TRY(const auto count, db.conn.query_int64("SELECT count(*) FROM stretches s JOIN vod_order o ON "
                                               "o.vod_id = s.vod_id WHERE s.status = 'ready'"));
  return count.value_or(0);
}

using Found = std::optional<std::pair<StretchRecord, VodRecord>>;

// The processor model as this program's setup installs it (the download
// table linked into the program names it).
const SpeechModel& installed_processor_model() {
  static const SpeechModel model = default_setup_sources().model;
  return model;
}

Result<Found> find_work(WorkerThreadContext& context) {
  const std::filesystem::path bin = bin_dir(context.db.paths.root);
  if (!locate_ffmpeg(bin)) return Found();
  if (context.role == WorkerRole::transcribe) {
    if (!model_files_present(int8_model_dir(context.db.paths.root), installed_processor_model().files))
      return Found();
    return next_stretch(context.db, VodStatus::ready, false);
  }
  WQ_TRY(const int64_t ready, servable_ready_count(context.db));
  if (ready >= 2) return Found();
  // Only whether yt-dlp is there: its script runtime, which finding runs
  // each candidate, matters to a download alone, which looks again.
  const bool has_ytdlp = locate_ytdlp_program(bin).has_value();
  return next_stretch(context.db, VodStatus::queued, !has_ytdlp);
}

// Takes a stretch under the state lock, adding it to the running list.
std::optional<std::pair<RunningStretch, Found::value_type>> take_stretch(WorkerThreadContext& context) {
  std::lock_guard lock(context.state->mutex);
  if (context.state->hold) return std::nullopt;
  auto found = find_work(context);
  if (!found) {
    std::fprintf(stderr, "queue: %s\n", found.error().text().c_str());
    return std::nullopt;
  }
  if (!*found) return std::nullopt;
  const int64_t stretch_id = (*found)->first.id;
  if (std::ranges::any_of(context.state->running,
                          [&](const RunningStretch& entry) { return entry.stretch_id == stretch_id; }))
    return std::nullopt;
  RunningStretch entry;
  entry.stretch_id = stretch_id;
  entry.vod_id = (*found)->first.vod_id;
  context.state->running.push_back(entry);
  return std::pair(std::move(entry), std::move(**found));
}

void end_stretch(WorkerThreadContext& context, const RunningStretch& entry, const Result<void>& work,
                 const VodProgressReporter& reporter) {
  Result<void> status_write;
  {
    std::lock_guard lock(context.state->mutex);
    InterruptLevel level;
    {
      std::lock_guard level_lock(entry.interrupt->mutex);
      level = entry.interrupt->level;
    }
    // A transcription that finished before the interrupt was seen stands.
    const bool finished = work && context.role == WorkerRole::transcribe;
    if (level == InterruptLevel::cancel && !finished) {
      status_write = cancel_vod_stretches(context.db, entry.stretch_id);
    } else if ((level == InterruptLevel::pause && !finished) ||
               (level == InterruptLevel::none && !work && work.error().is_canceled())) {
      status_write = set_stretch_status(context.db, entry.stretch_id, VodStatus::paused,
                                        reporter.last_progress(), std::nullopt);
    } else if (level == InterruptLevel::none && !work) {
      // A failure of this write leaves the stretch as it was.
      (void)set_stretch_status(context.db, entry.stretch_id, VodStatus::error, 0, work.error().text());
    }
    std::erase_if(context.state->running,
                  [&](const RunningStretch& running) { return running.stop == entry.stop; });
  }
  if (!status_write) std::fprintf(stderr, "queue: %s\n", status_write.error().text().c_str());
  if (context.events) (void)notify_vod(context.db, *context.events, entry.vod_id);
  context.other.send({});
}

}  // namespace

bool run_worker_pass(WorkerThreadContext& context) {
  auto taken = take_stretch(context);
  if (!taken) return false;
  auto& [entry, job] = *taken;
  NoEvents no_events;
  EventSink& events = context.events ? *context.events : no_events;
  VodProgressReporter reporter(events, entry.vod_id, entry.stretch_id);
  StretchWorkPlace place{events, context.program, context.card};
  Result<void> work =
      context.role == WorkerRole::download
          ? download_stretch(context.db, place, job.first, job.second, *entry.stop, reporter)
          : transcribe_stretch_audio(context.db, place, job.first, job.second, *entry.stop, reporter);
  end_stretch(context, entry, work, reporter);
  return true;
}

void transcription_worker_loop(WorkerThreadContext context) {
  for (;;) {
    {
      std::lock_guard lock(context.state->mutex);
      if (context.state->closing) return;
    }
    if (run_worker_pass(context)) continue;
    if (!context.wakes.receive()) return;
  }
}

}  // namespace wq
