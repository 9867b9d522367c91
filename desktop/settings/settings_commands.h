#pragma once
// The settings commands of the page: `get_settings`, `set_settings` and
// `reset_settings`, thin wrappers over the engine's settings file, and the
// reader of the `Settings` argument record.

#include <filesystem>
#include <functional>

#include "core/base/error.h"

namespace wq {

class CommandRegistry;
class CommandContext;

// Finds the application-data folder for a command (from the application
// state); fails with the command layer's not-ready sentence when there is none.
using DataDirLookup = std::function<Result<std::filesystem::path>(CommandContext&)>;

void register_settings_commands(CommandRegistry& registry, DataDirLookup data_dir);
// The same with the application-data folder of the application state.
void register_settings_commands(CommandRegistry& registry);

}  // namespace wq
