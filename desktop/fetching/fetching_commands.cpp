/*
 * Connects the `Playable` record to the command layer: one parser serves both the registered
 * reader and `set_playable`, which stores the parsed record in the folder its lookup finds.
 */
#include "desktop/fetching/fetching_commands.h"

#include "core/fetch/playable.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"

namespace wq {

void register_fetching_commands(CommandRegistry& registry, PlayableFolderLookup data_dir) {
  // The reader answers the error text for a bad record and nothing for a good one.
  register_record_reader("Playable", [](const nlohmann::json& value) -> std::optional<std::string> {
    auto read = playable_from_json_value(value);
    if (read) return std::nullopt;
    return read.error().text();
  });

  // The folder is looked up before the argument is read, so a missing state is reported even when
  // the record is bad too.
  registry.add("set_playable", [data_dir](CommandContext& context) -> Result<Answer> {
    auto folder = data_dir(context);
    if (!folder) return fail(folder.error());
    auto playable = playable_from_json_value(context.args().json("playable"));
    if (!playable) return fail(playable.error());
    if (auto stored = store_playable(*folder, *playable); !stored) return fail(stored.error());
    return Answer::null();
  });
}

void register_fetching_commands(CommandRegistry& registry) {
  register_fetching_commands(registry, [](CommandContext& context) -> Result<std::filesystem::path> {
    auto state = context.state<CoreState>();
    if (!state) return fail(state.error());
    return (*state)->paths.app_data_dir;
  });
}

}  // namespace wq
