#pragma once
// Opening links and files with the system's own handlers, and showing a file
// in the file manager. Usable from any thread and without a display (the
// handler decides whether it needs one).

#include <string>

#include "core/base/error.h"

namespace wq {

// Opens an address (https:, mailto:, file: ...) with the default handler of
// its scheme.
Result<void> open_url(const std::string& uri);

// Opens a folder with the system's default handler (the file manager).
Result<void> open_folder(const std::string& path);

// Shows a file selected in the file manager (org.freedesktop.FileManager1 over
// the session bus); when no file manager answers, opens its folder instead;
// when nothing opens folders either, fails with one sentence naming the
// folder (the home shown as "~").
Result<void> reveal_item(const std::string& path);

}  // namespace wq
