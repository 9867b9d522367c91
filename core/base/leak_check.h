#pragma once
// The leak checker of a build with the sanitizers (cmake/sanitizers.cmake),
// where the program ends through _exit: _exit skips the check that would run
// at a normal exit, so a leak of the program would never be reported. In
// other builds both do nothing.

namespace wq {

// Checks for leaks now; reports them and ends the process with the
// sanitizer's exit code when there are any.
void check_leaks_before_exit();

// Keeps a block allocated on purpose for the rest of the run, and never
// freed, out of the check.
void keep_out_of_leak_check(const void* block);

}  // namespace wq
