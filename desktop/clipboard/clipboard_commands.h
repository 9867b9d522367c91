#pragma once
// The app clipboard's commands (copy_items, copied_text, paste_items) and
// undo and redo of recorded steps.

namespace wq {

class CommandRegistry;

void register_clipboard_commands(CommandRegistry& registry);
void register_history_commands(CommandRegistry& registry);

}  // namespace wq
