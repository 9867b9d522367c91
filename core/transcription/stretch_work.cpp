#include "core/transcription/stretch_work.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include "core/base/number_text.h"
#include "core/fetch/playable.h"
#include "core/fetch/resolve_link.h"
#include "core/fetch/ytdlp_command.h"
#include "core/fetch/ytdlp_download.h"
#include "core/library_files/media_files.h"
#include "core/media/audio.h"
#include "core/media/ffmpeg_probe.h"
#include "core/media/peaks.h"
#include "core/settings/settings.h"
#include "core/setup/model_catalogue.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/store/transaction_scope.h"
#include "core/tools/tool_location.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/stretch_steps.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

bool is_regular_file(const std::optional<std::string>& path) {
  std::error_code error;
  return path && fs::is_regular_file(*path, error);
}

bool canceled_somewhere(const Error& error) {
  return error.is_canceled();
}

// Where the download role found the stretch's audio.
struct AudioSource {
  fs::path path;
  bool section = false;  // a file of the stretch's section only, from its start
  bool fresh = false;    // a whole file this stretch downloaded
};

Result<fs::path> download_stretch_media(const VodRecord& vod, const StretchRecord& stretch, double end,
                                        const fs::path& root, const fs::path& ffmpeg,
                                        const std::atomic<bool>& stop, VodProgressReporter& reporter) {
  auto ytdlp = locate_ytdlp(bin_dir(root));
  if (!ytdlp) return fail(DOWNLOADER_MISSING);
  WQ_TRY(const fs::path info, fresh_info_json(root, vod.id, [&](const fs::path& file) -> Result<void> {
           WQ_CHECK(resolve_link(*ytdlp, vod.url, file, stop));
           return {};
         }));
  DownloadKind::Section section{stretch.start, end, audio_format_selector(), ffmpeg, false, true};
  return ytdlp_download(*ytdlp, vod.url, info, stretch_audio_path(root, vod.id, stretch.id), {section}, stop,
                        [&](double fraction) { reporter.report(VodStatus::downloading, fraction); });
}

Result<AudioSource> download_whole(LibraryDb& db, const VodRecord& vod, const StretchRecord& stretch,
                                   const fs::path& ffmpeg, const std::atomic<bool>& stop,
                                   VodProgressReporter& reporter) {
  const fs::path& root = db.paths.root;
  // Kick, Twitch and YouTube VODs play from their sites, so their sound is
  // enough; another site's video is kept when all of it comes anyway.
  const bool keep_video = stretch.start <= 0 && !stretch.end && is_other_site(vod.platform);
  auto ytdlp = locate_ytdlp(bin_dir(root));
  if (!ytdlp) return fail(DOWNLOADER_MISSING);
  WQ_TRY(const fs::path info, fresh_info_json(root, vod.id, [&](const fs::path& file) -> Result<void> {
           WQ_CHECK(resolve_link(*ytdlp, vod.url, file, stop));
           return {};
         }));
  const Playable playable = parse_playable(db.paths.app_data_dir / kPlayableFileName);
  const Settings settings = read_settings(settings_path(db.paths.app_data_dir));
  const std::string selector =
      keep_video ? player_format_selector(playable, video_height_or_default(settings)) : std::string();
  auto progress = [&](double fraction) { reporter.report(VodStatus::downloading, fraction); };
  if (selector.empty()) {
    WQ_TRY(fs::path file, ytdlp_download(*ytdlp, vod.url, info, work_path_for(root, vod.id),
                                         {DownloadKind::Audio{}}, stop, progress));
    return AudioSource{std::move(file), false, true};
  }
  std::error_code error;
  fs::create_directories(media_dir(root), error);
  WQ_TRY(fs::path file, ytdlp_download(*ytdlp, vod.url, info, media_path_for(root, vod.id),
                                       {DownloadKind::Video{selector, ffmpeg}}, stop, progress));
  WQ_TRY(const Streams streams, probe_codecs(ffmpeg, file.string(), &stop));
  if (is_playable(playable, streams)) {
    WQ_CHECK(set_vod_video_file(db, vod.id, file.string()));
    return AudioSource{std::move(file), false, true};
  }
  std::fprintf(stderr, "VOD %lld: %s+%s doesn't play here, so it isn't kept\n",
               static_cast<long long>(vod.id), streams.video.value_or("none").c_str(),
               streams.audio.value_or("none").c_str());
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  const fs::path moved = work_file_with_ext(root, vod.id, ext);
  fs::create_directories(work_dir(root), error);
  fs::rename(file, moved, error);
  if (error) return fail(system_error(error.value()).context("move " + home_relative_path(file)));
  return AudioSource{moved, false, true};
}

Result<AudioSource> find_audio_source(LibraryDb& db, const VodRecord& vod, const StretchRecord& stretch,
                                      const fs::path& ffmpeg, const std::atomic<bool>& stop,
                                      VodProgressReporter& reporter) {
  if (vod.source_path) {
    if (is_regular_file(vod.source_path)) return AudioSource{*vod.source_path};
    return fail("The file is no longer at " + home_relative_path(*vod.source_path) + ".");
  }
  WQ_TRY(const auto video, vod_video_file(db, vod.id));
  if (is_regular_file(video)) return AudioSource{*video};
  WQ_TRY(const auto audio, vod_audio_file(db, vod.id));
  if (is_regular_file(audio)) return AudioSource{*audio};

  WQ_CHECK(set_stretch_status(db, stretch.id, VodStatus::downloading, 0, std::nullopt));
  reporter.report(VodStatus::downloading, 0);
  const bool section = stretch.end || (vod.duration && *vod.duration > 0 && stretch.start > 0);
  if (section) {
    const double end = stretch.end ? *stretch.end : *vod.duration;
    auto file = download_stretch_media(vod, stretch, end, db.paths.root, ffmpeg, stop, reporter);
    if (file) return AudioSource{std::move(*file), true};
    if (canceled_somewhere(file.error())) return fail(std::move(file.error()));
    std::fprintf(stderr, "VOD %lld: its section %s-%s didn't download, so all of it does: %s\n",
                 static_cast<long long>(vod.id), shortest_decimal(stretch.start).c_str(),
                 shortest_decimal(end).c_str(), file.error().text().c_str());
    delete_work_files(db.paths.root, vod.id, stretch.id);
  }
  return download_whole(db, vod, stretch, ffmpeg, stop, reporter);
}

// Tenths of a second, halves away from zero; below 0 gives 0.
std::size_t peaks_offset(double start) {
  const double tenths = std::round(std::max(start, 0.0) * 10);
  if (!(tenths < static_cast<double>(std::numeric_limits<std::size_t>::max())))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(tenths);
}

// Writes the sound's levels as the VOD's waveform: a section's are put in
// at its start, over whatever the file held there; a whole file's are written
// unless the VOD has a waveform already (the download removes one that a
// fresh whole file replaces). A failure is told on standard error only, and a
// stop request leaves the file as it was.
// `streams` waits for the codecs that the caller probes meanwhile.
void write_waveform(const fs::path& root, int64_t vod_id, const MediaInput& input, bool section,
                    const fs::path& ffmpeg, const std::function<Result<Streams>()>& streams,
                    const std::atomic<bool>& stop) {
  const fs::path folder = peaks_dir(root);
  std::error_code error;
  if (!section && fs::exists(peaks_path(folder, vod_id), error)) return;
  auto levels = audio_levels_probed_beside(ffmpeg, input.path, streams, stop);
  if (!levels) {
    if (!canceled_somewhere(levels.error()))
      std::fprintf(stderr, "VOD %lld: read its waveform: %s\n", static_cast<long long>(vod_id),
                   levels.error().text().c_str());
    return;
  }
  std::vector<uint8_t> peaks = std::move(*levels);
  if (section) {
    const std::size_t offset = peaks_offset(input.offset);
    std::vector<uint8_t> whole = read_peaks(folder, vod_id).value_or(std::vector<uint8_t>());
    if (offset > std::numeric_limits<std::size_t>::max() - peaks.size()) return;
    if (whole.size() < offset + peaks.size()) whole.resize(offset + peaks.size(), 0);
    std::copy(peaks.begin(), peaks.end(), whole.begin() + static_cast<std::ptrdiff_t>(offset));
    peaks = std::move(whole);
  }
  if (auto written = write_peaks(folder, vod_id, peaks); !written)
    std::fprintf(stderr, "VOD %lld: save its waveform: %s\n", static_cast<long long>(vod_id),
                 written.error().text().c_str());
}

// Models whose stored lines a later run may resume after.
bool resumable_model(const std::optional<std::string>& model) {
  return model && (*model == "imported" || *model == "parakeet-tdt-0.6b-v3-fp16" ||
                   *model == "parakeet-tdt-0.6b-v3-int8wo");
}

// After a stretch is done its row may be merged away, so nothing later can
// put it in error: a failure from here on is told on standard error and in
// the VOD's note, and the stretch stays done.
void after_done(LibraryDb& db, const StretchRecord& stretch, bool tidy_index, VodProgressReporter& reporter) {
  if (tidy_index) {
    if (auto tidied = tidy_transcript_index(db); !tidied) {
      std::fprintf(stderr, "VOD %lld: tidy the transcript index: %s\n",
                   static_cast<long long>(stretch.vod_id), tidied.error().text().c_str());
      (void)set_vod_note(
          db, stretch.vod_id,
          "Transcribed, but the search index couldn't be tidied: " + tidied.error().text() + ".");
    }
  }
  reporter.report(VodStatus::done, 1);
  delete_work_files(db.paths.root, stretch.vod_id, stretch.id);
  auto open = list_open_stretches(db, stretch.vod_id);
  if (!open) {
    std::fprintf(stderr, "VOD %lld: %s\n", static_cast<long long>(stretch.vod_id),
                 open.error().text().c_str());
    return;
  }
  if (!open->empty()) return;
  delete_vod_files_in(work_dir(db.paths.root), stretch.vod_id);
  if (auto cleared = set_vod_audio_file(db, stretch.vod_id, std::nullopt); !cleared)
    std::fprintf(stderr, "VOD %lld: %s\n", static_cast<long long>(stretch.vod_id),
                 cleared.error().text().c_str());
}

}  // namespace

Result<void> download_stretch(LibraryDb& db, const StretchWorkPlace&, const StretchRecord& queued,
                              const VodRecord& vod, const std::atomic<bool>& stop,
                              VodProgressReporter& reporter) {
  const fs::path& root = db.paths.root;
  auto ffmpeg = locate_ffmpeg(bin_dir(root));
  if (!ffmpeg) return fail(FFMPEG_MISSING);
  WQ_TRY(const StretchRecord stretch, in_transaction(db.conn, sql::TransactionKind::immediate,
                                                     [&] { return snap_stretch(db, queued.id); }));
  WQ_TRY(const AudioSource source, find_audio_source(db, vod, stretch, *ffmpeg, stop, reporter));
  // The waveform is read while the worker runs; a whole file fetched afresh
  // replaces the one an earlier file left.
  if (source.fresh && !source.section) {
    std::error_code ignored;
    fs::remove(peaks_path(peaks_dir(root), vod.id), ignored);
  }
  if (source.section)
    WQ_CHECK(store_stretch_audio(db, stretch.id, source.path.string()));
  else
    WQ_CHECK(set_vod_audio_file(db, vod.id, source.path.string()));
  return set_stretch_status(db, stretch.id, VodStatus::ready, 0, std::nullopt);
}

Result<void> transcribe_stretch_audio(LibraryDb& db, const StretchWorkPlace& place,
                                      const StretchRecord& stretch, const VodRecord& vod,
                                      const std::atomic<bool>& stop, VodProgressReporter& reporter) {
  const fs::path& root = db.paths.root;
  std::optional<MediaInput> input;
  const bool section = is_regular_file(stretch.audio_file);
  if (section) input = MediaInput{*stretch.audio_file, stretch.start};
  if (!input) {
    WQ_TRY(const auto audio, vod_audio_file(db, vod.id));
    if (is_regular_file(audio)) input = MediaInput{*audio, 0};
  }
  if (!input) {
    // The audio went away: the download thread fetches it again.
    WQ_CHECK(set_vod_audio_file(db, vod.id, std::nullopt));
    WQ_CHECK(store_stretch_audio(db, stretch.id, std::nullopt));
    return set_stretch_status(db, stretch.id, VodStatus::queued, 0, std::nullopt);
  }
  // The download pass snapped the stretch to the lines stored then; another
  // request over the same time may have stored lines across its edges since,
  // and its first batch would add the tail of such a line a second time and
  // its last would cut one short. One that has stored nothing yet snaps again
  // over a whole file; a section's sound holds only the range it was
  // snapped to.
  if (!section)
    WQ_CHECK(in_transaction(db.conn, sql::TransactionKind::immediate,
                            [&] { return snap_stretch(db, stretch.id); }));
  auto ffmpeg = locate_ffmpeg(bin_dir(root));
  if (!ffmpeg) return fail(FFMPEG_MISSING);
  // The waveform's decode runs beside the worker's instead of before it; it
  // ends before the stretch is done, since that removes the work files. It
  // starts at once, while this thread probes the file's codecs, which the
  // waveform needs only when its decode fails.
  std::promise<Result<Streams>> probed;
  const std::shared_future<Result<Streams>> probe = probed.get_future().share();
  const auto codecs = [&] { return probe.get(); };
  std::jthread waveform([&] { write_waveform(root, vod.id, *input, section, *ffmpeg, codecs, stop); });
  // Set before anything here can fail: the waveform may be waiting for it.
  probed.set_value(probe_codecs(*ffmpeg, input->path.string(), &stop));
  WQ_TRY(const TranscriptionPlan plan,
         choose_transcription_plan({root, db.paths.app_data_dir, place.program}, place.card));
  WQ_CHECK(set_vod_note(db, vod.id, plan.note));
  (void)notify_vod(db, place.events, vod.id);

  WQ_TRY(LibraryDb note_db, open_library(db.paths));
  WQ_TRY(const Streams streams, probe.get());
  if (!streams.video && !streams.audio) return fail(home_relative_path(input->path) + " couldn't be read.");
  if (!streams.audio) {
    WQ_CHECK(set_stretch_model(db, stretch.id, plan.run.model_id));
    waveform.join();
    WQ_CHECK(mark_stretch_done(db, stretch.id));
    after_done(db, stretch, false, reporter);
    return {};
  }
  if (stretch.reached && *stretch.reached > stretch.start && !resumable_model(stretch.model))
    WQ_CHECK(clear_stretch_reached(db, stretch.id));
  WQ_CHECK(set_stretch_model(db, stretch.id, plan.run.model_id));
  WQ_TRY(const PlanOutcome outcome,
         run_transcription_plan(
             db, note_db, vod, stretch.id, plan, *ffmpeg, *input, stop,
             [&](VodStatus status, double progress) { reporter.report(status, progress); },
             [&] { (void)notify_vod(note_db, place.events, vod.id); },
             // A batch held back by the reporter's 250 ms limit shows while the worker is quiet.
             [&] { reporter.flush(); }));
  waveform.join();
  WQ_CHECK(mark_stretch_done(db, stretch.id));
  after_done(db, stretch, outcome.removed != 0 || outcome.fell_back, reporter);
  return {};
}

Result<void> cancel_vod_stretches(LibraryDb& db, int64_t stretch_id) {
  WQ_TRY(const auto stretch, get_stretch(db, stretch_id));
  if (!stretch || stretch->status == VodStatus::done) return {};
  const fs::path& root = db.paths.root;
  delete_work_files(root, stretch->vod_id, stretch_id);
  WQ_CHECK(
      in_transaction(db.conn, sql::TransactionKind::immediate, [&] { return stop_stretch(db, stretch_id); }));
  WQ_TRY(const auto open, list_open_stretches(db, stretch->vod_id));
  if (!open.empty()) return {};
  delete_vod_files_in(work_dir(root), stretch->vod_id);
  WQ_CHECK(set_vod_audio_file(db, stretch->vod_id, std::nullopt));
  if (stretch->start <= 0 && !stretch->end) {
    WQ_TRY(const auto vod, get_vod(db, stretch->vod_id));
    // Only another site's whole download fetches into the media folder.
    if (vod && is_other_site(vod->platform) && !vod->media) delete_vod_media(root, vod->id);
  }
  return {};
}

Result<void> tidy_transcript_index(LibraryDb& db, const std::function<void()>& after_step) {
  // Each merge step writes at most this many pages; a step that changes
  // fewer than two rows found nothing left to merge.
  constexpr int PAGES_PER_STEP = 500;
  for (;;) {
    WQ_TRY(const auto before, db.conn.query_int64("SELECT total_changes()"));
    WQ_CHECK(
        db.conn.run("INSERT INTO segments_fts (segments_fts, rank) VALUES ('merge', ?1)", PAGES_PER_STEP));
    WQ_TRY(const auto after, db.conn.query_int64("SELECT total_changes()"));
    if (after_step) after_step();
    if (after.value_or(0) - before.value_or(0) < 2) return {};
  }
}

}  // namespace wq
