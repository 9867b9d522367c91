#pragma once
// Starting a long-lived worker thread that carries a name (shown by the
// system's tools, e.g. `top -H`) and a stack of a chosen size. The thread is
// detached: nobody joins it, it ends on its own and releases what its body
// holds.

#include <cstddef>
#include <functional>
#include <string>

#include "core/base/error.h"

namespace wq {

// Runs `body` on a new detached thread named `name` (the system keeps the
// first 15 bytes) with a stack of `stack_bytes`. Fails with the system's
// error when the thread can't be created; `body` is then destroyed unrun.
Result<void> start_detached_thread(std::string name, std::size_t stack_bytes, std::function<void()> body);

}  // namespace wq
