#pragma once
// The second half of start-up, run only when the library opened: tidies what
// an earlier run left, queues interrupted transcription work again, starts
// the media server, builds and registers the core state and walks the
// subsystems' start hooks (see desktop/subsystems/subsystem.h for the order).

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

struct App;

// Runs on the main thread from the setup hook; `library` is the setup hook's
// read-write connection, used for tidying and then kept in the core state.
Result<void> start_work(App& app, const LibraryPaths& paths, LibraryDb library);

}  // namespace wq
