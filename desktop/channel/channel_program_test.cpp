// The real program's command channel against what a hostile or broken page
// may send: a window-less run, driven over its page socket as a browser's
// page would drive it.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "desktop/testing/program_channel.h"
#include "desktop/testing/program_fixture.h"

namespace wq {
namespace {

using nlohmann::json;
using testing::CallOutcome;
using testing::ProgramChannel;

class ChannelProgramTest : public testing::ProgramFixture {
 protected:
  ChannelProgramTest() : ProgramFixture("wq-channel-", WRENQUILL_PROGRAM, WRENQUILL_TEST_OUTPUT) {}

  // Starts a window-less run and finds its channel.
  ProgramChannel started(const std::string& run_name = "program") {
    if (run) {
      run->signal(SIGTERM);
      EXPECT_EQ(run->wait_for_exit(), 0);
    }
    run = start(nullptr, run_name);
    auto channel = ProgramChannel::of(*run, config_dir());
    EXPECT_TRUE(channel) << run->stderr_text();
    return channel.value_or(ProgramChannel{});
  }

  std::unique_ptr<testing::ProgramRun> run;
};

std::string binary_call(std::string_view header, std::string_view body) {
  const auto length = static_cast<std::uint32_t>(header.size());
  std::string payload = {static_cast<char>(length >> 24), static_cast<char>((length >> 16) & 0xff),
                         static_cast<char>((length >> 8) & 0xff), static_cast<char>(length & 0xff)};
  return payload + std::string(header) + std::string(body);
}

// Every frame a page's socket may carry that isn't a call of the protocol
// (one-key objects above all, which once took the program down with them),
// and a few that are calls of odd shape. A frame that is neither a call nor
// a listening notice ends its socket with a protocol error; the program
// itself answers on.
TEST_F(ChannelProgramTest, NoFrameEndsTheProgram) {
  const ProgramChannel channel = started();
  ASSERT_NE(channel.port, 0);
  enum Outcome { closes, answers };
  struct Case {
    std::string frame;
    Outcome outcome;
    WsOpcode opcode = WsOpcode::text;
  };
  const std::vector<Case> cases = {
      {R"({"id":1})", closes},
      {R"({"name":"list_vods"})", closes},
      {R"({"a":1})", closes},
      {R"({"zzz":null})", closes},
      {R"({"":0})", closes},
      {R"({"args":{}})", closes},
      {R"({"headers":{"a":"b"}})", closes},
      {R"({"listening":1})", closes},
      {R"({"listening":"true"})", closes},
      {R"({"listening":null})", closes},
      {R"({"listening":[true]})", closes},
      {R"({"Listening":true})", closes},
      {R"({"x":")" + std::string(1 << 20, 'y') + R"("})", closes},
      {R"({"listening":true,"listening":false})", closes},
      {R"({"listening":true,"id":1})", closes},
      {R"({"listening":true})", answers},
      {R"({"listening":false})", answers},
      {"{}", closes},
      {"", closes},
      {"[]", closes},
      {R"([{"listening":true}])", closes},
      {"1", closes},
      {R"("listening")", closes},
      {"null", closes},
      {"true", closes},
      {"{", closes},
      {std::string(65, '[') + std::string(65, ']'), closes},
      {R"({"id":1,"name":""})", closes},
      {R"({"id":-1,"name":"list_vods"})", closes},
      {R"({"id":4294967296,"name":"list_vods"})", closes},
      {R"({"id":1.5,"name":"list_vods"})", closes},
      {R"({"id":"1","name":"list_vods"})", closes},
      {R"({"id":1,"name":7})", closes},
      {R"({"id":1,"name":"list_vods","id":2})", closes},
      {R"({"id":1,"name":"list_vods","args":[]})", answers},
      {R"({"id":1,"name":"list_vods","args":7})", answers},
      {R"({"id":1,"name":"list_clips","args":{"vodId":"1"}})", answers},
      {R"({"id":1,"name":"no_such_command"})", answers},
      {"", closes, WsOpcode::binary},
      {std::string("\0\0\0", 3), closes, WsOpcode::binary},
      {"\xff\xff\xff\xff{}", closes, WsOpcode::binary},
      {binary_call("{}", ""), closes, WsOpcode::binary},
      {binary_call(R"({"listening":true})", ""), closes, WsOpcode::binary},
      {binary_call(R"({"id":1})", "bytes"), closes, WsOpcode::binary},
      {binary_call(R"({"id":1,"name":"list_vods","headers":[1]})", "bytes"), answers, WsOpcode::binary},
  };
  std::uint32_t next_id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.substr(0, 60));
    auto socket = channel.open_socket();
    ASSERT_EQ(socket->status(), 101);
    ASSERT_TRUE(socket->send(c.opcode, c.frame));
    // The frames of a socket are read in order: what comes of a call right
    // behind the odd frame tells what came of that frame.
    const std::uint32_t id = next_id++;
    const CallOutcome behind = testing::call_on(*socket, id, "list_vods");
    if (c.outcome == closes) {
      EXPECT_EQ(behind.closed_with, kWsProtocolError);
      EXPECT_FALSE(behind.answer);
    } else {
      ASSERT_TRUE(behind.answer);
      EXPECT_EQ(behind.answer->value("value", json()), json::array());
    }
    // Another socket is answered: the program lives on.
    auto fresh = channel.open_socket();
    ASSERT_EQ(fresh->status(), 101) << run->stderr_text();
    const CallOutcome next = testing::call_on(*fresh, next_id++, "list_vods");
    ASSERT_TRUE(next.answer) << run->stderr_text();
    EXPECT_EQ(next.answer->value("value", json()), json::array());
  }
  EXPECT_FALSE(run->exit_status().has_value());
}

// A huge call, whether it is refused or fails, leaves the program no larger
// than it was: a 100 MB list of ids once took it from 70 MB to 230 MB for
// good, and a 100 MB title added 100 MB.
TEST_F(ChannelProgramTest, AHugeCallLeavesNoMemoryBehind) {
  struct Case {
    const char* what;
    std::string frame;
    const char* sentence;
  };
  std::string ids;
  for (int i = 0; ids.size() < 100'000'000; ++i) ids += (i ? "," : "") + std::to_string(1'000'000'000 + i);
  const std::vector<Case> cases = {
      {"100 MB of clip ids", R"({"id":1,"name":"delete_clips","args":{"ids":[)" + ids + "]}}",
       "One call can name at most 100,000 ids; send them in smaller groups."},
      {"a 100 MB title",
       R"({"id":1,"name":"rename_clip","args":{"id":999,"title":")" + std::string(100'000'000, 'x') +
           R"("}})",
       "That clip is gone."},
  };
  ids.clear();
  ids.shrink_to_fit();
  std::uint32_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each in a run of its own, so that what one kept can't hide the next.
    const ProgramChannel channel = started(c.what);
    ASSERT_NE(channel.port, 0);
    auto socket = channel.open_socket();
    ASSERT_EQ(socket->status(), 101);
    ASSERT_TRUE(testing::call_on(*socket, id++, "list_vods").answer);
    const std::uint64_t before = testing::resident_bytes(run->pid());
    const CallOutcome huge = testing::call_with_frame(*socket, 1, c.frame);
    ASSERT_TRUE(huge.answer) << run->stderr_text();
    EXPECT_EQ(huge.answer->value("error", ""), c.sentence);
    // Read back through /proc, the way a user's system monitor sees it.
    std::uint64_t after = testing::resident_bytes(run->pid());
    testing::eventually(
        [&] {
          after = testing::resident_bytes(run->pid());
          return after < before + (32u << 20);
        },
        std::chrono::seconds(10));
    EXPECT_LT(after, before + (32u << 20))
        << "before " << (before >> 20) << " MiB, after " << (after >> 20) << " MiB";
    ASSERT_TRUE(testing::call_on(*socket, id++, "list_vods").answer);
  }
}

}  // namespace
}  // namespace wq
