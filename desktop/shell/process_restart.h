#pragma once
// Starting the program again in place of this process: the process plugin's
// restart. Called once the exit sequence has run.

#include "core/base/error.h"

namespace wq {

// Remembers the command line to start again with; call from main().
void remember_command_line(int argc, char** argv);

// Replaces this process with a new start of /proc/self/exe. Every descriptor
// is closed on the way (so the library, the listeners and the single-instance
// name are free for the new start). Returns only on failure.
Error restart_process();

}  // namespace wq
