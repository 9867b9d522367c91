#pragma once
// The second half of start-up, run only when the library opened: tidies what
// an earlier run left, resets interrupted transcription work, starts the
// media server, builds and registers AppState and starts the job threads.

#include "core/base/channel.h"
#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

struct App;

// Runs on the main thread from the setup hook; `library` is the setup hook's
// read-write connection, used for tidying and then kept in AppState. Gives
// the receiving end of the chat request channel.
Result<Receiver<int64_t>> start_work(App& app, const LibraryPaths& paths, LibraryDb library);

// Queued again: stretches left "downloading" go back to "queued", those left
// "transcribing" to "ready", on a connection of its own.
Result<void> reset_interrupted_stretches(const LibraryPaths& paths);

}  // namespace wq
