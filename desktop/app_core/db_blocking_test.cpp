/*
 * Checks both outcomes of a library read made by a task command. With a runtime and a managed
 * CoreState, the read runs on a pool thread while the reader is locked; with no managed state it
 * fails before any work runs. Each test declares a command shape, adds its handler, and sends a
 * call through a dispatcher, taking the answer from the call's callback.
 */
#include "desktop/app_core/db_blocking.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

#include "core/store/migrations.h"
#include "core/store/testing/temp_library.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/signature_text.h"

namespace wq {
namespace {

// Linux allows a thread name 16 bytes with its ending zero, so 32 are enough.
std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(DbBlocking, ReadsOnTheBlockingPoolWithTheReaderLocked) {
  testing::TempLibrary library;
  auto reader = open_library_reader(library.paths);
  auto search = open_library_reader(library.paths);
  ASSERT_TRUE(reader && search);
  auto paths = library.paths;
  ManagedState state;
  auto app =
      std::make_shared<CoreState>(paths, std::move(library.db), std::move(*reader), std::move(*search));
  state.manage(app);
  Runtime runtime(Runtime::Options{.workers = 1});

  CommandRegistry registry{{testing::shape("count", Runs::task, "none")}};
  registry.add("count", [&](CommandContext& context) -> Result<Answer> {
    // The work returns the schema version together with the name of the thread it ran on, so the
    // answer itself shows where the read happened.
    auto read = db_blocking(context, [&](LibraryDb& db) -> Result<std::pair<std::int64_t, std::string>> {
      // The reader's lock is held while the work runs.
      EXPECT_FALSE(app->reader.mutex.try_lock());
      auto format = db.conn.query_int64("PRAGMA user_version");
      if (!format) return fail(format.error());
      return std::pair(format->value_or(-1), thread_name());
    });
    if (!read) return fail(read.error());
    return Answer::of({read->first, read->second});
  });
  CommandDispatcher dispatcher(registry, CommandEnv{&state, &runtime, nullptr, nullptr});

  // With a runtime the answer may come from another thread, so the test waits on a future before
  // reading it.
  std::promise<Answer> answered;
  CommandCall call("count", nlohmann::json::object(), {},
                   [&](Answer a) { answered.set_value(std::move(a)); });
  ASSERT_TRUE(dispatcher.invoke_handler(call));
  auto answer = answered.get_future().get();
  EXPECT_EQ(answer.bytes, "[" + std::to_string(SCHEMA_VERSION) + R"(,"blocking"])");
  // The answer is out, so the lock must be free again; the unlock pairs with this try.
  EXPECT_TRUE(app->reader.mutex.try_lock());
  app->reader.mutex.unlock();
}

TEST(DbBlocking, WithoutTheLibraryItAnswersTheNotReadySentence) {
  ManagedState state;
  CommandRegistry registry{{testing::shape("count", Runs::task, "none")}};
  registry.add("count", [](CommandContext& context) -> Result<Answer> {
    auto read = db_blocking(context, [](LibraryDb&) -> Result<int> { return 1; });
    if (!read) return fail(read.error());
    return Answer::of(*read);
  });
  // Without a runtime the call is answered before invoke_handler returns, so `sentence` is read
  // below without waiting.
  CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, nullptr, nullptr});
  std::string sentence;
  CommandCall call("count", nlohmann::json::object(), {}, [&](Answer a) { sentence = a.bytes; });
  dispatcher.invoke_handler(call);
  EXPECT_EQ(sentence, CommandContext::not_ready_sentence());
}

}  // namespace
}  // namespace wq
