#pragma once
// Writing text to the system clipboard. Main thread only.

#include <optional>
#include <string>

#include "core/base/error.h"

namespace wq {

// Puts `text` on the clipboard (and the primary selection is left alone).
// Fails without a display.
Result<void> write_clipboard_text(const std::string& text);

// The clipboard's text, or nothing when it holds none; for tests and checks.
std::optional<std::string> read_clipboard_text();

}  // namespace wq
