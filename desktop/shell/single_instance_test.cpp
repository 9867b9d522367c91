#include "desktop/shell/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace wq {
namespace {

std::string unique_name() {
  return "wrenquill-test." + std::to_string(::getpid()) + "." + std::to_string(g_random_int());
}

TEST(SingleInstanceTest, SecondClaimHandsOverItsFilesAndTheFirstIsCalledOnItsLoop) {
  const std::string name = unique_name();
  std::vector<std::vector<std::string>> calls;
  auto first = SingleInstance::claim(name, [&](std::vector<std::string> files) { calls.push_back(files); });
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->role(), SingleInstance::Role::first);

  // The second start blocks until the first answers, so it runs on a thread
  // while this thread turns the first instance's main loop.
  std::atomic<bool> done = false;
  std::optional<Result<SingleInstance>> second;
  // A path with a line feed and spaces in it passes whole.
  const std::vector<std::string> files{"/home/u/Stream night.mp4", "/tmp/two\nlines.mkv"};
  std::thread starter([&] {
    second.emplace(SingleInstance::claim(
        name, [](std::vector<std::string>) { FAIL() << "the second start must not listen"; }, files));
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE);
  starter.join();
  ASSERT_TRUE(*second) << (*second).error().text();
  EXPECT_EQ((*second)->role(), SingleInstance::Role::handed_over);
  EXPECT_EQ(calls, std::vector<std::vector<std::string>>{files});

  // A start without files still brings the window forward.
  done = false;
  std::thread bare([&] {
    second.emplace(SingleInstance::claim(name, nullptr));
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE);
  bare.join();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].empty());
}

TEST(SingleInstanceTest, FileArgumentsAreMadeAbsoluteAndOptionsLeftOut) {
  std::vector<std::string> words{"wrenquill", "clip.mp4", "--sync", "", "../b/c.mkv", "/abs/d.mp3", "-x"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  EXPECT_EQ(file_arguments(static_cast<int>(argv.size()), argv.data(), "/home/u/a"),
            (std::vector<std::string>{"/home/u/a/clip.mp4", "/home/u/b/c.mkv", "/abs/d.mp3"}));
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
