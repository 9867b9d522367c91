// Video fetching: the codecs the page plays, and the start-time backfill of
// channel details from the info files yt-dlp left.

#include "core/fetch/channel_identities.h"
#include "desktop/app_core/app.h"
#include "desktop/fetching/fetching_commands.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

extern const Subsystem fetching_subsystem = {
    .name = "fetching",
    .tidy_library =
        [](App& app, LibraryDb& library) {
          if (app.paths) fill_missing_channel_identities(library, app.paths->root);
        },
    .register_commands = [](CommandRegistry& registry) { register_fetching_commands(registry); },
};

}  // namespace wq
