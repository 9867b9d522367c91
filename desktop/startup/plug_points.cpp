/*
 * Keeps the callers of these hooks linking and running: the bodies ignore their arguments, except
 * that the clip start hands the library root to the leftovers loader.
 */
#include "desktop/startup/plug_points.h"

#include "core/library_files/leftovers.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/app_state.h"

namespace wq {

void tidy_speech_models(const LibraryPaths&) {}

HttpResponse serve_footage(const MediaHandlerState&, const HttpRequest&) {
  return HttpResponse::empty(404);
}

void fill_missing_channel_identities(App&, LibraryDb&) {}

void start_transcription_threads(App&) {}

void start_job_list(App&) {}

// Reads `app.paths` without a check, so the paths must be set before this is called.
Result<void> start_clip_work(App& app) {
  // Files an earlier run could not delete are tried again at every start.
  load_leftovers(app.paths->root);
  return {};
}

Result<void> start_erase_work(App&) {
  return {};
}

void start_media_job_threads(App&) {}

// The receiver comes by value and is destroyed unread when the call ends.
void start_setup_job_threads(App&, Receiver<int64_t>) {}

void take_window_drops(App&, const std::string&, unsigned long) {}

void put_screen_in_window(App&, WebWindow&) {}

void close_screen(App&) {}

void drop_cut_clips(App&, LibraryDb&, AppClipboard) {}

}  // namespace wq
