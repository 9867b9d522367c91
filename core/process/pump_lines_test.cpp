/*
 * Feeds bytes through a real pipe and compares the lines that come out of the channel, then checks
 * that a closed receiver stops the pump.
 */
#include "core/process/pump_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace wq {
namespace {

std::vector<std::string> pump(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd reader(fds[0]);
  // Writing happens on a thread of its own, since a text larger than the pipe's capacity would
  // block until someone reads.
  std::thread writer([fd = fds[1], bytes] {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
  });
  auto [sender, receiver] = make_channel<std::string>();
  std::thread reading(pump_lines, std::move(reader), std::move(sender));
  std::vector<std::string> lines;
  while (auto line = receiver.receive()) lines.push_back(*line);
  reading.join();
  writer.join();
  return lines;
}

TEST(PumpLines, SplitsDecodesAndTrimsLineEnds) {
  // Longer than the pump's 8192-byte buffer, so the line has to be put together from several
  // reads.
  const std::string long_line(20000, 'x');
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"f\xFF\n", {"f\xEF\xBF\xBD"}},
      {"", {}},
      {"one\r\r\n\n", {"one", ""}},
      {long_line + "\n" + "tail", {long_line, "tail"}},
      {"caf\xC3\xA9\n", {"caf\xC3\xA9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pump(c.bytes), c.lines) << c.bytes.substr(0, 20);
}

TEST(PumpLines, EndsWhenTheReceiverIsGone) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd write_end(fds[1]);
  auto [sender, receiver] = make_channel<std::string>();
  // Closed before the pump starts, so its first send is refused. `write_end` stays open, so the
  // end of the stream can't be what stops it.
  receiver.close();
  std::thread reading(pump_lines, UniqueFd(fds[0]), std::move(sender));
  ASSERT_EQ(::write(write_end.get(), "x\n", 2), 2);
  reading.join();  // would hang if the pump kept reading
}

}  // namespace
}  // namespace wq
