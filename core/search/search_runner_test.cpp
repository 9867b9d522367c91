#include "core/search/search_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/search/testing/search_fixture.h"

namespace wq {
namespace {

bool overtaken(const SearchOutcome& outcome) {
  return std::holds_alternative<Overtaken>(outcome);
}

// Waits until the search of `running` holds the connection, which only it
// takes here: it then runs inside SQLite. False when it ended first or
// never took it within a minute (a bound for a stuck search only).
bool holds_the_connection(SearchConnection& connection, const std::future<SearchOutcome>& running) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (connection.lock.try_lock()) {
    connection.lock.unlock();
    if (running.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(SearchRunner, NewerTypedSearchOvertakesWaitingAndRunningOnes) {
  testing::SearchLibrary library;
  const int64_t vod = library.add_vod("v", "chan", 0);
  library.add_chat(vod, 1, "ann", "needle");
  // Many messages that hold the word and an excluded one: the chat search
  // reads them all (an excluded phrase lifts the row limit) and keeps none.
  library.rows.exec("BEGIN");
  for (int i = 0; i < 60000; ++i) library.add_chat(vod, 10 + i, "bob", "hay stack");
  library.rows.exec("COMMIT");
  SearchConnection connection(library.rows.open_again());

  // Waiting: the connection is busy while two typed searches queue for it.
  std::future<SearchOutcome> older, newer;
  {
    std::lock_guard busy(connection.lock);
    older = std::async(std::launch::async, [&] { return run_search(connection, "needle", {}, true); });
    while (connection.generation->load() < 1) std::this_thread::yield();
    newer = std::async(std::launch::async, [&] { return run_search(connection, "needle", {}, true); });
    while (connection.generation->load() < 2) std::this_thread::yield();
  }
  EXPECT_TRUE(overtaken(older.get()));
  const SearchOutcome answered = newer.get();
  ASSERT_TRUE(std::holds_alternative<SearchAnswer>(answered));
  EXPECT_EQ(std::get<SearchAnswer>(answered).hits.size(), 1u);

  // Running: the older search is interrupted inside SQLite; nothing it found
  // reaches the newer answer. On a busy machine the older search can end
  // before the newer one is typed; that round proves nothing and is tried
  // again.
  bool interrupted = false;
  for (int round = 0; round < 10 && !interrupted; ++round) {
    older = std::async(std::launch::async, [&] { return run_search(connection, "hay -stack", {}, true); });
    const bool running = holds_the_connection(connection, older);
    const SearchOutcome newest = run_search(connection, "needle", {}, true);
    ASSERT_TRUE(std::holds_alternative<SearchAnswer>(newest));
    EXPECT_EQ(testing::show_hits(std::get<SearchAnswer>(newest)),
              (std::vector<std::string>{std::to_string(vod) + " chat 1-1 1 ann: [needle]"}));
    const SearchOutcome first = older.get();
    interrupted = running && overtaken(first);
    if (!overtaken(first)) {
      ASSERT_TRUE(std::holds_alternative<SearchAnswer>(first));
      EXPECT_TRUE(std::get<SearchAnswer>(first).hits.empty());
    }
  }
  EXPECT_TRUE(interrupted) << "the older search always ended before the newer one came";

  // A search that is not typed is never overtaken and never moves the count.
  older = std::async(std::launch::async, [&] { return run_search(connection, "hay -stack", {}, false); });
  holds_the_connection(connection, older);
  EXPECT_TRUE(std::holds_alternative<SearchAnswer>(run_search(connection, "needle", {}, true)));
  EXPECT_TRUE(std::holds_alternative<SearchAnswer>(older.get()));
}

}  // namespace
}  // namespace wq
