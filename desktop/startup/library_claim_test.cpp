// One program per library, whatever the single-instance socket does: the
// real program, window-less, on a temporary home.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/base/unique_fd.h"
#include "core/library_files/library_folders.h"
#include "core/store/paths.h"
#include "desktop/shell/single_instance.h"
#include "desktop/testing/program_channel.h"
#include "desktop/testing/program_fixture.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::ProgramChannel;

class LibraryClaimTest : public testing::ProgramFixture {
 protected:
  LibraryClaimTest()
      : ProgramFixture("wq-claim-", WRENQUILL_PROGRAM, WRENQUILL_TEST_OUTPUT,
                       {{"WRENQUILL_LIBRARY_WAIT_MS", "3000"}}) {}
};

std::string file_text(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Same-user peers that trickle a byte every half second into the running
// program's single-instance socket and connect again as soon as they are cut
// off: together they hold every place it keeps for hand-overs.
class TricklingPeers {
 public:
  TricklingPeers(const std::string& name, int count) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, name] { trickle(name); });
  }
  ~TricklingPeers() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  int connections() const { return connections_; }

 private:
  void trickle(const std::string& name) {
    while (!stop_) {
      UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      ++connections_;
      while (!stop_ && ::send(fd.get(), "s", 1, MSG_NOSIGNAL) == 1)
        for (int slept = 0; slept < 10 && !stop_; ++slept)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::atomic<bool> stop_ = false;
  std::atomic<int> connections_ = 0;
  std::vector<std::thread> threads_;
};

// The second start ran nothing of its own on the library: no channel, no page.
void expect_opened_nothing(const std::string& log) {
  EXPECT_EQ(log.find("command channel"), std::string::npos) << log;
  EXPECT_EQ(log.find("serving its page"), std::string::npos) << log;
}

// Peers fill the running program's hand-over places, so that a later start
// finds the name taken and no answer. It must still never open the library
// the first holds: it hands over or, once its wait is up, says so and ends;
// the first keeps its library and its channel file.
TEST_F(LibraryClaimTest, ASecondStartNeverOpensALibraryThatAnotherRunHolds) {
  auto first = start(nullptr, "first");
  auto channel = ProgramChannel::of(*first, config_dir());
  ASSERT_TRUE(channel) << first->stderr_text();
  const std::string channel_file = file_text(config_dir() / "channel.json");

  {
    TricklingPeers peers(single_instance_name(std::string(app_identifier), config_dir().string()), 8);
    ASSERT_TRUE(testing::eventually([&] { return peers.connections() >= 8; }, std::chrono::seconds(30)));
    auto second = start(nullptr, "second");
    const auto ended = second->wait_for_exit(std::chrono::seconds(90));
    ASSERT_TRUE(ended.has_value()) << "the second start runs on: " << second->stderr_text();
    const std::string log = second->stderr_text();
    expect_opened_nothing(log);
    // Handed over (0), or told why it ends (1).
    if (*ended != 0) {
      EXPECT_EQ(*ended, 1);
      EXPECT_NE(log.find("Another Wrenquill has the library ~/config/app.wrenquill/library.sqlite open and "
                         "doesn't answer, so this one ends without opening it.\n"),
                std::string::npos)
          << log;
    }
  }

  EXPECT_EQ(file_text(config_dir() / "channel.json"), channel_file);
  auto socket = channel->open_socket();
  ASSERT_EQ(socket->status(), 101);
  EXPECT_TRUE(testing::call_on(*socket, 1, "list_vods").answer) << first->stderr_text();
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait_for_exit(), 0);
}

// Whatever holds the library's lock (here the test itself, with no program
// behind the single-instance name to hand over to), a start waits for it: it
// goes on once the lock is let go, and ends saying why when it never is.
TEST_F(LibraryClaimTest, AStartWaitsForTheLibrarysLockAndEndsWhenItStaysHeld) {
  fs::create_directories(config_dir());
  for (bool let_go : {false, true}) {
    SCOPED_TRACE(let_go ? "let go" : "held");
    UniqueFd lock(::open(library_lock_path(config_dir()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(lock.valid());
    ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    auto run = start(nullptr, let_go ? "let-go" : "held");
    ASSERT_TRUE(testing::eventually(
        [&] {
          return run->stderr_text().find("waiting for it to close") != std::string::npos ||
                 run->exit_status().has_value();
        },
        std::chrono::seconds(60)))
        << run->stderr_text();
    ASSERT_FALSE(run->exit_status().has_value()) << run->stderr_text();
    expect_opened_nothing(run->stderr_text());
    if (let_go) {
      lock.reset();
      auto channel = ProgramChannel::of(*run, config_dir());
      ASSERT_TRUE(channel) << run->stderr_text();
      auto socket = channel->open_socket();
      EXPECT_TRUE(testing::call_on(*socket, 1, "list_vods").answer);
      run->signal(SIGTERM);
      EXPECT_EQ(run->wait_for_exit(), 0);
    } else {
      EXPECT_EQ(run->wait_for_exit(), 1);
      const std::string log = run->stderr_text();
      expect_opened_nothing(log);
      EXPECT_NE(log.find("Another Wrenquill has the library ~/config/app.wrenquill/library.sqlite open and "
                         "doesn't answer, so this one ends without opening it.\n"),
                std::string::npos)
          << log;
      EXPECT_FALSE(fs::exists(config_dir() / "library.sqlite"));
    }
  }
}

}  // namespace
}  // namespace wq
