// The real program's media and app servers against requests that carry no
// Host header of their own, as another process on this computer may send
// them: a window-less run with one local file in its library.

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "core/media/testing/media_fixtures.h"
#include "desktop/http/testing/raw_http.h"
#include "desktop/testing/program_channel.h"
#include "desktop/testing/program_fixture.h"

namespace wq {
namespace {

using nlohmann::json;

class LoopbackServersProgramTest : public testing::ProgramFixture {
 protected:
  LoopbackServersProgramTest() : ProgramFixture("wq-servers-", WRENQUILL_PROGRAM, WRENQUILL_TEST_OUTPUT) {}
};

struct Served {
  uint16_t port = 0;
  std::string path;
  std::string host;  // the Host value the server expects
};

int status_of(const Served& server, const std::string& head) {
  return testing::parse_raw_answer(testing::raw_exchange("127.0.0.1", server.port, head)).status;
}

// A request without a Host header, or with one only inside another header's
// folded value (a line that begins with a space or a tab continues the line
// before it), is refused by both servers as a request naming another host is.
TEST_F(LoopbackServersProgramTest, ARequestWithoutItsHostIsRefused) {
  const auto file = testing::make_media(home_ / "tone.wav", {"-f", "lavfi", "-i", "sine=d=1"});
  auto run = start(nullptr, "program");
  auto channel = testing::ProgramChannel::of(*run, config_dir());
  ASSERT_TRUE(channel) << run->stderr_text();
  auto socket = channel->open_socket();
  const auto added = testing::call_on(*socket, 1, "add_files", {{"paths", {file.string()}}});
  ASSERT_TRUE(added.answer) << run->stderr_text();
  const auto vod = added.answer->at("value").at("vods").at(0).at("id").get<int64_t>();
  const auto url = testing::call_on(*socket, 2, "media_url", {{"id", vod}});
  ASSERT_TRUE(url.answer);
  std::smatch parts;
  const std::string media_url = url.answer->value("value", "");
  ASSERT_TRUE(std::regex_match(media_url, parts, std::regex(R"(http://(127\.0\.0\.1:(\d+))(/.+))")))
      << media_url;
  const Served media{static_cast<uint16_t>(std::stoi(parts[2])), parts[3], parts[1]};
  const auto app_port = static_cast<uint16_t>(std::stoi(channel->page_origin.substr(17)));
  const Served app{app_port, "/", "localhost:" + std::to_string(app_port)};

  for (const Served& server : {media, app}) {
    SCOPED_TRACE(server.host);
    const std::string line = "GET " + server.path + " HTTP/1.1\r\n";
    const std::string host = server.host;
    EXPECT_EQ(status_of(server, line + "Host: " + host + "\r\n\r\n"), 200);
    const std::vector<std::string> refused = {
        line + "\r\n",
        "GET " + server.path + " HTTP/1.0\r\n\r\n",
        "GET " + server.path + "\r\n\r\n",
        "HEAD " + server.path + " HTTP/1.1\r\n\r\n",
        line + "X-Forwarded-Host: " + host + "\r\n\r\n",
        line + "X-Note: a\r\n Host: " + host + "\r\n\r\n",
        line + "X-Note: a\r\n\tHost: " + host + "\r\n\r\n",
        line + "X-Note: a\n Host: " + host + "\n\n",
        line + "Host: " + host + "\r\n x\r\n\r\n",
        line + " Host: " + host + "\r\n\r\n",
    };
    for (const std::string& head : refused) EXPECT_EQ(status_of(server, head), 403) << head;
  }
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait_for_exit(), 0);
}

}  // namespace
}  // namespace wq
