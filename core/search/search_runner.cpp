/*
 * Gives each search one of three outcomes: an answer, an error or Overtaken. A typed search draws
 * its number before queuing for the lock, compares it once the lock is held, and then runs under a
 * progress handler that makes the same comparison. An untyped search takes just the lock.
 */
#include "core/search/search_runner.h"

#include <sqlite3.h>

namespace wq {
namespace {

constexpr int PROGRESS_PERIOD = 1000;

struct ProgressState {
  std::shared_ptr<std::atomic<uint64_t>> generation;
  uint64_t mine = 0;
};

int interrupt_when_overtaken(void* context) {
  const auto* state = static_cast<const ProgressState*>(context);
  return state->generation->load(std::memory_order_relaxed) != state->mine ? 1 : 0;
}

// Installs the handler for the life of the scope.
class ProgressGuard {
 public:
  ProgressGuard(sqlite3* db, ProgressState state) : db_(db), state_(std::move(state)) {
    // SQLite keeps the address of state_, so the guard must not be copied or moved while the
    // handler is installed.
    sqlite3_progress_handler(db_, PROGRESS_PERIOD, interrupt_when_overtaken, &state_);
  }
  ~ProgressGuard() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  ProgressGuard(const ProgressGuard&) = delete;
  ProgressGuard& operator=(const ProgressGuard&) = delete;

 private:
  sqlite3* db_;
  ProgressState state_;
};

SearchOutcome outcome_of(Result<SearchAnswer> result) {
  if (result) return std::move(*result);
  return std::move(result.error());
}

}  // namespace

SearchOutcome run_search(std::mutex& lock, LibraryDb& db, const SearchGeneration& generation,
                         std::string_view query, const SearchFilter& filter, bool typed) {
  if (!typed) {
    std::lock_guard held(lock);
    return outcome_of(search_library(db, query, filter));
  }
  const uint64_t mine = generation->fetch_add(1) + 1;
  std::lock_guard held(lock);
  if (generation->load() != mine) return Overtaken{};
  Result<SearchAnswer> result;
  {
    ProgressGuard guard(db.conn.handle(), {generation, mine});
    result = search_library(db, query, filter);
  }
  // A finished answer counts even if a newer search has begun meanwhile. An interrupt arrives as
  // an ordinary error, so failures alone are compared with the generation.
  if (result) return std::move(*result);
  if (generation->load() != mine) return Overtaken{};
  return std::move(result.error());
}

}  // namespace wq
