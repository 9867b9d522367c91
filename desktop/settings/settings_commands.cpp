/*
 * Registers the page's three settings commands on top of the engine's settings file functions. A
 * command body first asks the lookup for the data folder, and on failure passes the error on
 * before it touches the file. The shorter overload supplies a lookup that reads the folder from
 * the application state.
 */
#include "desktop/settings/settings_commands.h"

#include "core/settings/settings_commands.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"

namespace wq {

namespace {

// The command layer hands the checked record on as JSON; this reads it with
// the settings file's rules.
std::optional<std::string> check_settings_record(const nlohmann::json& value) {
  auto read = settings_from_json(value);
  if (read) return std::nullopt;
  return read.error().text();
}

Answer settings_answer(const nlohmann::ordered_json& record) {
  return Answer::of(record);
}

}  // namespace

void register_settings_commands(CommandRegistry& registry, DataDirLookup data_dir) {
  // The text the reader returns ends up after the command layer's invalid args prefix; nullopt
  // lets the command run.
  register_record_reader("Settings", check_settings_record);

  registry.add("get_settings", [data_dir](CommandContext& context) -> Result<Answer> {
    auto folder = data_dir(context);
    if (!folder) return fail(folder.error());
    return settings_answer(get_settings(*folder));
  });
  registry.add("set_settings", [data_dir](CommandContext& context) -> Result<Answer> {
    auto folder = data_dir(context);
    if (!folder) return fail(folder.error());
    // The reader gives back an error text and no parsed value, so the record is parsed a second
    // time here to get the typed settings.
    auto settings = settings_from_json(context.args().json("settings"));
    if (!settings) return fail(settings.error());
    auto saved = set_settings(*folder, *settings);
    if (!saved) return fail(saved.error());
    return Answer::null();
  });
  registry.add("reset_settings", [data_dir](CommandContext& context) -> Result<Answer> {
    auto folder = data_dir(context);
    if (!folder) return fail(folder.error());
    auto defaults = reset_settings(*folder);
    if (!defaults) return fail(defaults.error());
    return settings_answer(*defaults);
  });
}

void register_settings_commands(CommandRegistry& registry) {
  register_settings_commands(registry, [](CommandContext& context) -> Result<std::filesystem::path> {
    auto state = context.state<CoreState>();
    if (!state) return fail(state.error());
    return (*state)->paths.app_data_dir;
  });
}

}  // namespace wq
