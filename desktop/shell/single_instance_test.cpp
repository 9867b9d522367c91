#include "desktop/shell/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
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

// A peer of the same user that trickles its ask without ever ending it holds
// neither the main loop nor the name: work posted to the loop meanwhile runs
// while the peer is still sending, the peer is cut off under the whole ask's
// deadline, and a real start hands over afterwards.
TEST(SingleInstanceTest, ATricklingPeerHoldsNeitherTheMainLoopNorTheName) {
  const std::string name = unique_name();
  std::vector<std::vector<std::string>> calls;
  auto first = SingleInstance::claim(name, [&](std::vector<std::string> files) { calls.push_back(files); });
  ASSERT_TRUE(first) << first.error().text();

  constexpr int kBytes = 60;  // a byte each 200 ms: 12 s if never cut off
  std::atomic<bool> connected = false, trickler_done = false;
  std::atomic<int> sent = 0;
  std::thread trickler([&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      connected = true;
      for (; sent < kBytes; ++sent) {
        if (::send(fd, "s", 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    ::close(fd);
    trickler_done = true;
  });
  while (!connected) std::this_thread::yield();
  // The listener accepts on the loop; after that, work another thread posts
  // must run while the trickler still sends.
  while (sent < 2) g_main_context_iteration(nullptr, FALSE);
  std::atomic<bool> posted_ran = false;
  bool trickler_was_sending = false;
  std::thread poster([&] {
    g_main_context_invoke(
        nullptr,
        [](gpointer flag) -> gboolean {
          static_cast<std::atomic<bool>*>(flag)->store(true);
          return G_SOURCE_REMOVE;
        },
        &posted_ran);
  });
  while (!posted_ran) g_main_context_iteration(nullptr, TRUE);
  trickler_was_sending = !trickler_done;
  poster.join();
  EXPECT_TRUE(trickler_was_sending) << "the loop ran posted work only after the peer stopped";

  while (!trickler_done) g_main_context_iteration(nullptr, FALSE);
  trickler.join();
  EXPECT_LT(sent.load(), kBytes) << "the trickling peer was never cut off";
  EXPECT_TRUE(calls.empty());

  std::atomic<bool> done = false;
  std::optional<Result<SingleInstance>> second;
  std::thread starter([&] {
    second.emplace(SingleInstance::claim(name, nullptr, {"/tmp/after.mp4"}));
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE);
  starter.join();
  ASSERT_TRUE(*second) << (*second).error().text();
  EXPECT_EQ((*second)->role(), SingleInstance::Role::handed_over);
  EXPECT_EQ(calls, std::vector<std::vector<std::string>>{{"/tmp/after.mp4"}});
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
