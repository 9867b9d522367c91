#pragma once
// The work of the two transcription threads on one stretch: the download
// role gets the stretch's audio onto the disk (the VOD's own file, a kept
// download, or a new download of the stretch's section or the whole VOD),
// writes the VOD's waveform peaks and marks the stretch ready; the transcribe
// role runs the worker over a ready stretch and marks it done. Both run on the
// thread's own library connection and end with the canceled error once the
// stop flag is set. Ending one stretch that no thread works on is here too.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/store/library_db.h"
#include "core/transcription/transcription_plan.h"
#include "core/transcription/vod_progress_reporter.h"
#include "core/vods/stretch_record.h"
#include "core/vods/vod_record.h"

namespace wq {

inline constexpr const char* FFMPEG_MISSING =
    "ffmpeg isn't installed. Wrenquill needs it to read and cut audio and video.";
inline constexpr const char* DOWNLOADER_MISSING = "The video downloader isn't installed yet.";

// What the work needs besides the stretch: the library's folders come from
// the connection's paths.
struct StretchWorkPlace {
  EventSink& events;
  std::filesystem::path program;  // the workers lie beside it
  CardFreeMemory card;
};

Result<void> download_stretch(LibraryDb& db, const StretchWorkPlace& place, const StretchRecord& stretch,
                              const VodRecord& vod, const std::atomic<bool>& stop,
                              VodProgressReporter& reporter);

Result<void> transcribe_stretch_audio(LibraryDb& db, const StretchWorkPlace& place,
                                      const StretchRecord& stretch, const VodRecord& vod,
                                      const std::atomic<bool>& stop, VodProgressReporter& reporter);

// Ends a stretch that no thread works on: what it transcribed stays as done,
// the rest goes with its work files. Once nothing of the VOD is open its
// audio in `work` goes too, and a stretch over the whole VOD of a site that
// plays nowhere else takes the VOD's downloaded video with it unless the VOD
// keeps media. A done or missing stretch is left alone.
Result<void> cancel_vod_stretches(LibraryDb& db, int64_t stretch_id);

// Merges the transcript index's segments in steps of a bounded number of
// pages, each step its own write, so other writers get their turn between.
// `after_step`, when given, is called after each step (the benchmark times
// them).
Result<void> tidy_transcript_index(LibraryDb& db, const std::function<void()>& after_step = {});

}  // namespace wq
