/*
 * Holds the fixed list of subsystem descriptors and the walk that gathers their commands. The
 * descriptors themselves are linked in by name, and the table keeps only their addresses, so it is
 * built at compile time and needs none of them initialised first. Callers walk the span from front
 * to back and must test each hook for null before calling it.
 */
#include "desktop/subsystems/subsystem_table.h"

namespace wq {

// Each is defined in its subsystem's folder, in <name>_subsystem.cpp.
extern const Subsystem app_subsystem;
extern const Subsystem choices_subsystem;
// Declaration order has no effect: this one stands third here but seventh in the table, and only
// the table's order is walked.
extern const Subsystem fetching_subsystem;
extern const Subsystem library_subsystem;
extern const Subsystem settings_subsystem;
extern const Subsystem search_subsystem;
extern const Subsystem setup_subsystem;
extern const Subsystem vod_library_subsystem;
extern const Subsystem updater_subsystem;
extern const Subsystem transcription_subsystem;
extern const Subsystem chat_subsystem;
extern const Subsystem player_subsystem;
extern const Subsystem clips_subsystem;
extern const Subsystem annotations_subsystem;
extern const Subsystem edits_subsystem;
extern const Subsystem clipboard_subsystem;
extern const Subsystem drop_target_subsystem;

namespace {

// Adding a subsystem: its folder with its descriptor, and a row here.
constexpr const Subsystem* table[] = {
    &app_subsystem,     &choices_subsystem,       &library_subsystem,     &settings_subsystem,
    &search_subsystem,  &setup_subsystem,         &fetching_subsystem,    &vod_library_subsystem,
    &updater_subsystem, &transcription_subsystem, &chat_subsystem,        &player_subsystem,
    &clips_subsystem,   &edits_subsystem,         &annotations_subsystem, &clipboard_subsystem,
    &drop_target_subsystem,
};

}  // namespace

// The span views the static array, so it stays valid for the life of the program and its length
// follows the rows.
std::span<const Subsystem* const> subsystems() {
  return table;
}

void register_all_commands(CommandRegistry& registry) {
  for (const Subsystem* subsystem : subsystems())
    if (subsystem->register_commands) subsystem->register_commands(registry);
}

}  // namespace wq
