#pragma once
// The places where subsystems that are not built yet join start-up, the media
// server and exit. Each function names the work its subsystem will do here;
// until that subsystem exists it does nothing (or, for a route, answers 404),
// and none of them pretends to have done the work.

#include <cstdint>
#include <string>

#include "core/base/channel.h"
#include "core/store/library_db.h"
#include "desktop/http/http_request.h"
#include "desktop/http/http_response.h"

namespace wq {

struct App;
struct AppClipboard;
struct MediaHandlerState;
class WebWindow;

// Setup (subsystem 3): when every file of the processor speech model is
// present with its size, prune the models folder of folders of no known
// model. No model catalogue exists yet, so nothing is pruned.
void tidy_speech_models(const LibraryPaths& paths);

// Video fetching (subsystem 4): the media server's route for VOD media and
// footage under the two token prefixes. Answers an empty 404 until it exists.
HttpResponse serve_footage(const MediaHandlerState& state, const HttpRequest& request);

// Video fetching (subsystem 4): the channel login and URL that the saved
// downloader information of a VOD names, for VODs that lack them. Until the
// mapping of downloader information exists, nothing is filled.
void fill_missing_channel_identities(App& app, LibraryDb& library);

// Transcription (subsystem 5): the "download" and "transcribe" threads, each
// with a library connection of its own, held until AppState exists.
void start_transcription_threads(App& app);

// Transcription (subsystem 5): the "job-list" thread that turns notices into
// `jobs` events. Without it `job_list_sender` stays empty and notices go
// nowhere.
void start_job_list(App& app);

// Clips and export (subsystem 9): prepares the clip work of the last run and
// starts "clip pictures" and "clips". The leftover files of earlier runs are
// taken up here as well (that part exists and runs).
Result<void> start_clip_work(App& app);

// Clip model and transcription (subsystems 8, 5): queues the VODs that no
// piece refers to for erasing on the "sweep" thread.
Result<void> start_erase_work(App& app);

// Video fetching and VOD media (subsystems 4, 7): the "videos", "footage" and
// "storyboards" threads.
void start_media_job_threads(App& app);

// VOD media, chat and annotations (subsystems 7, 12, 13): the setup hook's
// four unnamed threads (thumbnails, storyboards, chat with `chat_requests`,
// the annotations filter).
void start_setup_job_threads(App& app, Receiver<int64_t> chat_requests);

// Drag and drop (subsystem 14): the main window's own drop target, on the
// main thread once the loop runs.
void take_window_drops(App& app, const std::string& label, unsigned long native_handle);

// Native player (subsystem 11): the player's child window in the main window.
void put_screen_in_window(App& app, WebWindow& window);

// Native player (subsystem 11): takes the screen out of its state and closes
// it; nothing while there is none.
void close_screen(App& app);

// Edits, clipboard and history (subsystem 10): deletes the clips that the
// clipboard marks as cut and not pasted, on the connection the caller holds.
void drop_cut_clips(App& app, LibraryDb& library, AppClipboard clipboard);

}  // namespace wq
