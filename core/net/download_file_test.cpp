#include "core/net/download_file.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/testing/fixture_http_server.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::FixtureHttpServer;
using testing::FixtureResponse;
using namespace std::chrono_literals;

std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class DownloadFileTest : public ::testing::Test {
 protected:
  DownloadFileTest() {
    HttpAgentSettings settings;
    settings.stall_limit = 300ms;
    settings.poll = 20ms;
    testing::ScopedEnv a("ALL_PROXY", std::nullopt), b("HTTP_PROXY", std::nullopt),
        c("http_proxy", std::nullopt);
    agent = std::make_unique<HttpAgent>(settings);
  }
  FixtureHttpServer server;
  std::unique_ptr<HttpAgent> agent;
  testing::TempDir dir;
  std::atomic<bool> cancel{false};
};

TEST_F(DownloadFileTest, CompleteDownloadIsRenamedIntoPlace) {
  const std::string body(200000, 'w');
  server.route("/tool", FixtureResponse::text(body));
  std::vector<std::uint64_t> progress;
  auto written = download_to_file(*agent, server.url("/tool"), dir / "tool", cancel,
                                  [&](std::uint64_t done) { progress.push_back(done); });
  ASSERT_TRUE(written.has_value()) << written.error().text();
  EXPECT_EQ(*written, body.size());
  EXPECT_EQ(testing::read_file(dir / "tool"), body);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"tool"});
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), body.size());
}

TEST_F(DownloadFileTest, EveryFailureLeavesNoFileBehind) {
  const std::string body(100000, 'x');
  FixtureResponse stalled = FixtureResponse::text(body);
  stalled.stall_after = 30000;
  FixtureResponse cut = FixtureResponse::text(body);
  cut.declared_length = body.size() * 2;
  server.route("/stalled", stalled);
  server.route("/cut", cut);
  server.route("/big", FixtureResponse::text(body));
  const struct {
    std::string path;
    std::optional<std::uint64_t> limit;
    std::string message;
  } cases[] = {
      {"/missing", {}, "GET " + server.url("/missing") + ": the server answered 404 Not Found"},
      {"/stalled", {}, "the download stalled"},
      {"/cut", {}, "the answer ended before all of it came"},
      {"/big?sig=1", 99999, server.url("/big") + " is larger than expected"},
  };
  for (const auto& c : cases) {
    auto written = download_to_file(*agent, server.url(c.path), dir / "tool", cancel, {}, c.limit);
    ASSERT_FALSE(written.has_value()) << c.path;
    EXPECT_EQ(written.error().text(), c.message) << c.path;
    EXPECT_TRUE(files_in(dir.path()).empty()) << c.path;
  }
}

TEST_F(DownloadFileTest, CancelMidDownloadAnswersCanceledAndLeavesNoPart) {
  FixtureResponse slow = FixtureResponse::text(std::string(100000, 'y'));
  slow.trickle_bytes = 1000;
  slow.trickle_pause = 5ms;
  server.route("/slow", slow);
  std::thread canceler;
  auto written =
      download_to_file(*agent, server.url("/slow"), dir / "model", cancel, [&](std::uint64_t done) {
        if (done >= 5000 && !canceler.joinable()) canceler = std::thread([&] { cancel = true; });
      });
  canceler.join();
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(is_canceled(written.error()));
  EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST_F(DownloadFileTest, ADiskErrorNamesTheFile) {
  server.route("/tool", FixtureResponse::text("abc"));
  auto written = download_to_file(*agent, server.url("/tool"), dir / "no-such-folder" / "tool", cancel);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "create " +
                                        home_relative((dir / "no-such-folder" / "tool.part").string()) +
                                        ": it isn't there");
}

}  // namespace
}  // namespace wq
