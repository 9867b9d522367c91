#pragma once
// The library's lock for this run, taken at start before anything opens the
// library (library_lock.h). While another process holds it, the start hands
// over to the instance behind the single-instance name or waits for the lock
// to be let go; it never opens a library that another process has open,
// whatever the single-instance socket did (peers that hold every place it
// keeps for hand-overs once made a later start run a second program on the
// same library and channel file).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/store/library_lock.h"

namespace wq {

struct LibraryClaim {
  enum class Outcome {
    held,            // this run holds the lock
    handed_over,     // another instance took the start over: end with 0
    held_elsewhere,  // the wait is up and the lock still another's: end with 1
    unlocked,        // the lock couldn't be looked at (said on standard error):
                     // go on, and opening the library meets the same trouble
  };
  Outcome outcome = Outcome::unlocked;
  std::optional<LibraryLock> lock;  // while held; kept to the process's end
};

// Takes the lock of the library in `app_data_dir`. While another process
// holds it, `hand_over` (when given) is tried between looks: it hands the
// start over to the running instance and answers whether that took it.
// Gives up after `wait`, saying so in one sentence.
LibraryClaim claim_library(const std::filesystem::path& app_data_dir, const std::function<bool()>& hand_over,
                           std::chrono::milliseconds wait);

// How long a start waits for another's lock: WRENQUILL_LIBRARY_WAIT_MS, else
// 15 s, time enough for a program that is closing to finish.
std::chrono::milliseconds library_wait();

}  // namespace wq
