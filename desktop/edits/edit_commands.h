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
// render itself when that fails); fails "That edit is gone." or "This edit
// isn't rendered yet.". Its hand-out level is the caller's to raise, once
// the file went out (`mark_handed_out`).
Result<std::filesystem::path> rendered_edit_file(CoreState& core, int64_t id);
// Records that `file` went to the user or another program: at least 1 for a
// file in the edit's folder, 2 for any other (the render itself). Errors
// are dropped.
void mark_handed_out(CoreState& core, int64_t id, const std::filesystem::path& file);
// Whether `file` is one of the edit's hand-out files, in its own folder.
bool in_edit_folder(const CoreState& core, int64_t id, const std::filesystem::path& file);

// "Edit {n}" with the smallest n ≥ 1 that no edit's title is, byte for byte.
std::string first_free_edit_title(const std::vector<EditRecord>& edits);

}  // namespace wq
