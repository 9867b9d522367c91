#pragma once
// The settings page's GPU add-on commands: `gpu_status`, `install_gpu_pack`,
// `cancel_gpu_install` and `remove_gpu_pack`. Thin: the work is in
// core/setup.

#include "desktop/commands/registry.h"

namespace wq {

void register_gpu_commands(CommandRegistry& registry);

}  // namespace wq
