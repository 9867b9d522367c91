/*
 * Passes one registry through the registrar of each command group; a new group needs its call here
 * to reach both the program and the tests' fixture.
 */
#include "desktop/vod_library/vod_library_commands.h"

#include "desktop/vod_library/adding_commands.h"
#include "desktop/vod_library/media_commands.h"
#include "desktop/vod_library/reading_commands.h"
#include "desktop/vod_library/removing_commands.h"
#include "desktop/vod_library/site_commands.h"

namespace wq {

void register_vod_library_commands(CommandRegistry& registry) {
  register_adding_commands(registry);
  register_reading_commands(registry);
  register_media_commands(registry);
  register_removing_commands(registry);
  register_site_commands(registry);
}

}  // namespace wq
