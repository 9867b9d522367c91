/*
 * Polls for the library's lock: each round tries the lock, then the hand-over, then checks the
 * deadline, so a lock let go during the last sleep is still taken.
 */
#include "desktop/startup/library_claim.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/store/paths.h"

namespace wq {

namespace {

constexpr auto kLookAgain = std::chrono::milliseconds(250);

}  // namespace

std::chrono::milliseconds library_wait() {
  if (const char* value = std::getenv("WRENQUILL_LIBRARY_WAIT_MS")) {
    char* end = nullptr;
    const long long ms = std::strtoll(value, &end, 10);
    // The whole value must be a number of zero or more: "3000" gives 3 s, while "3s", "-1" or an
    // empty value falls through to the default.
    if (end != value && *end == '\0' && ms >= 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(15);
}

LibraryClaim claim_library(const std::filesystem::path& app_data_dir, const std::function<bool()>& hand_over,
                           std::chrono::milliseconds wait) {
  const std::string library = home_relative_path(library_db_path(app_data_dir));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool said_waiting = false;
  for (;;) {
    auto taken = LibraryLock::try_take(app_data_dir);
    if (!taken) {
      std::fprintf(stderr, "The library's lock couldn't be taken: %s\n", taken.error().text().c_str());
      // The empty braces leave the outcome at its default, unlocked.
      return {};
    }
    if (*taken) return {LibraryClaim::Outcome::held, std::move(*taken)};
    if (hand_over && hand_over()) return {LibraryClaim::Outcome::handed_over, std::nullopt};
    // Checked only after a full round, so a wait of 0 still gets one try; a wait of 600 ms ends at
    // the fourth look, around 750 ms or later.
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr,
                   "Another Wrenquill has the library %s open and doesn't answer, so this one ends without "
                   "opening it.\n",
                   library.c_str());
      return {LibraryClaim::Outcome::held_elsewhere, std::nullopt};
    }
    if (!said_waiting) {
      std::fprintf(stderr, "Another Wrenquill has the library %s open; waiting for it to close or answer.\n",
                   library.c_str());
      said_waiting = true;
    }
    std::this_thread::sleep_for(kLookAgain);
  }
}

}  // namespace wq
