#pragma once
// The settings page's upkeep of tools and disk space: `update_yt_dlp`,
// `missing_clip_codecs`, `media_size`, `cache_size` and `clear_cache`.
// Thin: the work is in core/.

#include "desktop/commands/registry.h"

namespace wq {

void register_upkeep_commands(CommandRegistry& registry);

}  // namespace wq
