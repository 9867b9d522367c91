#pragma once
// The video-fetching commands of the page: `set_playable` keeps the codecs
// the page's web view plays, for every later download meant for playback;
// and the reader of the `Playable` argument record.

#include <filesystem>
#include <functional>

#include "core/base/error.h"

namespace wq {

class CommandRegistry;
class CommandContext;

// Finds the application-data folder for a command; fails with the command
// layer's not-ready sentence when there is none.
using PlayableFolderLookup = std::function<Result<std::filesystem::path>(CommandContext&)>;

void register_fetching_commands(CommandRegistry& registry, PlayableFolderLookup data_dir);
// The same with the application-data folder of the core state.
void register_fetching_commands(CommandRegistry& registry);

}  // namespace wq
