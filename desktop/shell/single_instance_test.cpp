#include "desktop/shell/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace wq {
namespace {

std::string unique_name() {
  return "wrenquill-test." + std::to_string(::getpid()) + "." + std::to_string(g_random_int());
}

TEST(SingleInstanceTest, SecondClaimHandsOverAndTheFirstIsCalledOnItsLoop) {
  const std::string name = unique_name();
  int calls = 0;
  auto first = SingleInstance::claim(name, [&] { ++calls; });
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->role(), SingleInstance::Role::first);

  // The second start blocks until the first answers, so it runs on a thread
  // while this thread turns the first instance's main loop.
  std::atomic<bool> done = false;
  std::optional<Result<SingleInstance>> second;
  std::thread starter([&] {
    second.emplace(SingleInstance::claim(name, [] { FAIL() << "the second start must not listen"; }));
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE);
  starter.join();
  ASSERT_TRUE(*second) << (*second).error().text();
  EXPECT_EQ((*second)->role(), SingleInstance::Role::handed_over);
  EXPECT_EQ(calls, 1);
}

TEST(SingleInstanceTest, NameIsFreeAgainAfterTheFirstEnds) {
  const std::string name = unique_name();
  {
    auto first = SingleInstance::claim(name, nullptr);
    ASSERT_TRUE(first);
  }
  auto again = SingleInstance::claim(name, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->role(), SingleInstance::Role::first);
}

TEST(SingleInstanceTest, NameDependsOnTheDataFolder) {
  EXPECT_NE(single_instance_name("app.wrenquill", "/home/a/.config/app.wrenquill"),
            single_instance_name("app.wrenquill", "/tmp/t/.config/app.wrenquill"));
  EXPECT_TRUE(single_instance_name("app.wrenquill", "/x").starts_with("app.wrenquill.single-instance."));
}

}  // namespace
}  // namespace wq
