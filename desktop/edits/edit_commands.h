#pragma once
// The edits subsystem's commands: making, listing, reading, renaming and
// deleting edits; changing their pieces and putting things into them; and
// asking for, stopping and showing their renders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/clips/edit_state.h"

namespace wq {

class CommandRegistry;
struct CoreState;

void register_edit_lifecycle_commands(CommandRegistry& registry);
void register_piece_commands(CommandRegistry& registry);
void register_edit_render_commands(CommandRegistry& registry);
void register_edit_reading_commands(CommandRegistry& registry);

// The edit's render handed out under its title in the edit's folder (the
// render itself when that fails), its hand-out level raised; fails "That
// edit is gone." or "This edit isn't rendered yet.".
Result<std::filesystem::path> rendered_edit_file(CoreState& core, int64_t id);

// "Edit {n}" with the smallest n ≥ 1 that no edit's title is, byte for byte.
std::string first_free_edit_title(const std::vector<EditRecord>& edits);

}  // namespace wq
