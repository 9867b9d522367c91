#pragma once
// Runs searches one at a time on a library connection reserved for them, and
// lets a newer typed search overtake an older typed one that is still running
// or still waiting for its turn.
//
// Every typed search takes the next number of the search generation before it
// waits for the connection. While it runs, an SQLite progress handler (every
// 1000 virtual-machine steps) interrupts the running statement as soon as the
// generation has moved on; a typed search that gets the connection after a
// newer one started returns at once. A search that is not typed neither reads
// nor moves the generation and is never interrupted.
//
// Thread safety: run_search may be called from any number of threads at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <variant>

#include "core/base/error.h"
#include "core/search/search_library.h"
#include "core/store/library_db.h"

namespace wq {

// The search generation: every typed search takes the next number. Shared
// with the progress handler; only equality with a search's own number is ever
// tested.
using SearchGeneration = std::shared_ptr<std::atomic<uint64_t>>;

inline SearchGeneration new_search_generation() {
  return std::make_shared<std::atomic<uint64_t>>(0);
}

// A connection kept for searches, behind its lock, with its generation.
struct SearchConnection {
  explicit SearchConnection(LibraryDb opened) : db(std::move(opened)) {}
  std::mutex lock;
  LibraryDb db;
  SearchGeneration generation = new_search_generation();
};

// The search ended because a newer typed search began.
struct Overtaken {};

inline constexpr std::string_view OVERTAKEN_MESSAGE = "overtaken by a newer search";

using SearchOutcome = std::variant<SearchAnswer, Error, Overtaken>;

SearchOutcome run_search(std::mutex& lock, LibraryDb& db, const SearchGeneration& generation,
                         std::string_view query, const SearchFilter& filter, bool typed);

inline SearchOutcome run_search(SearchConnection& connection, std::string_view query,
                                const SearchFilter& filter, bool typed) {
  return run_search(connection.lock, connection.db, connection.generation, query, filter, typed);
}

}  // namespace wq
