#include "desktop/http/thread_stacks.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace wq {
namespace {

// What a thread learned of its own stack from the system.
struct StackSeen {
  std::uintptr_t low = 0;
  std::size_t size = 0;
  bool contains(std::uintptr_t address) const { return address >= low && address < low + size; }
};

StackSeen own_stack() {
  pthread_attr_t attributes;
  StackSeen seen;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return seen;
  void* low = nullptr;
  ::pthread_attr_getstack(&attributes, &low, &seen.size);
  ::pthread_attr_destroy(&attributes);
  seen.low = reinterpret_cast<std::uintptr_t>(low);
  return seen;
}

// A thread that tells its stack, then waits for `release` before it ends.
// The thread shares the record, so it may outlive the test's own handle.
struct Held {
  std::promise<StackSeen> seen;
  std::shared_future<void> release;
};

void* tell_and_wait(void* raw) {
  std::unique_ptr<std::shared_ptr<Held>> handle(static_cast<std::shared_ptr<Held>*>(raw));
  std::shared_ptr<Held> held = *handle;
  held->seen.set_value(own_stack());
  held->release.wait();
  return nullptr;
}

StackSeen start_held(std::shared_future<void> release) {
  auto held = std::make_shared<Held>();
  held->release = std::move(release);
  auto told = held->seen.get_future();
  auto handle = std::make_unique<std::shared_ptr<Held>>(held);
  EXPECT_TRUE(start_thread_on_kept_stack(tell_and_wait, handle.get()));
  (void)handle.release();
  return told.get();
}

TEST(ThreadStacks, ThreadsAliveAtOnceNeverShareAStack) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<StackSeen> stacks;
  for (int i = 0; i < 40; ++i) stacks.push_back(start_held(released));
  for (std::size_t i = 0; i < stacks.size(); ++i) {
    EXPECT_GE(stacks[i].size, kThreadStackBytes) << i;
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_FALSE(stacks[i].contains(stacks[j].low) || stacks[j].contains(stacks[i].low)) << i << " " << j;
  }
  release.set_value();
}

// The point of keeping stacks: ended threads' stacks serve later threads,
// so threads one after another need only a few.
TEST(ThreadStacks, EndedThreadsStacksServeLaterThreads) {
  std::promise<void> go;
  std::shared_future<void> gone = go.get_future().share();
  go.set_value();
  std::set<std::uintptr_t> stacks;
  constexpr int kThreads = 200;
  for (int i = 0; i < kThreads; ++i) stacks.insert(start_held(gone).low);
  EXPECT_LT(stacks.size(), kThreads / 4);
}

void* fill_the_stack(void* raw) {
  // Far more room than a connection takes (the system's thread storage
  // takes its part of the stack too), written through.
  volatile char room[128 * 1024];
  std::memset(const_cast<char*>(room), 0x5a, sizeof room);
  static_cast<std::promise<int>*>(raw)->set_value(room[sizeof room / 2]);
  return nullptr;
}

void* write_below_the_stack(void*) {
  auto* below = reinterpret_cast<volatile char*>(own_stack().low - 1);
  *below = 1;
  return nullptr;
}

TEST(ThreadStacks, TheStackHasItsRoomAndAGuardBelow) {
  std::promise<int> filled;
  ASSERT_TRUE(start_thread_on_kept_stack(fill_the_stack, &filled));
  EXPECT_EQ(filled.get_future().get(), 0x5a);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        start_thread_on_kept_stack(write_below_the_stack, nullptr);
        for (;;) ::pause();
      },
      "");
}

// Bodies handed on from several threads at once, while kept threads finish
// theirs and wait for more, all run: none waits for a thread that left.
TEST(KeptThreads, EveryBodyHandedOnRuns) {
  struct Count {
    std::atomic<int> left;
    std::promise<void> none_left;
  };
  constexpr int kStarters = 4, kEach = 500;
  Count count{kStarters * kEach, {}};
  auto body = [](void* raw) {
    auto* count = static_cast<Count*>(raw);
    if (count->left.fetch_sub(1) == 1) count->none_left.set_value();
  };
  std::vector<std::thread> starters;
  for (int s = 0; s < kStarters; ++s)
    starters.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(run_on_kept_thread(body, &count));
    });
  for (auto& starter : starters) starter.join();
  count.none_left.get_future().wait();
  EXPECT_EQ(count.left.load(), 0);
}

}  // namespace
}  // namespace wq
