#include "desktop/fetching/media_file_routes.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/testing/scoped_env.h"
#include "desktop/http/testing/raw_http.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// The files the real media server's route reads in these tests.
const MediaFileSources* current_sources = nullptr;

std::optional<HttpResponse> test_route(const MediaHandlerState& server, const HttpRequest& request) {
  return serve_media_files(*current_sources, server, request);
}

std::string numbered_bytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// Bytes made from a seed, so that an answer from a wrong place can't look
// right.
std::string seeded_bytes(size_t count) {
  std::mt19937_64 random(7);
  std::string bytes(count, '\0');
  for (size_t i = 0; i < bytes.size(); i += 8) {
    const uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, std::min<size_t>(8, bytes.size() - i));
  }
  return bytes;
}

// Sends `request` over a connection whose socket takes a few hundred bytes
// a segment and a few KiB in all until it is read, and reads the answer to
// its end.
std::string exchange_with_a_small_window(uint16_t port, const std::string& request) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int segment = 536, window = 4096;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  if (!write_all(socket.get(), request)) return {};
  return testing::read_until_closed(socket.get());
}

std::string header_of(const testing::RawAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers)
    if (key == name) return value;
  return "(none)";
}

class MediaFileRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    testing::write_file(root / "media" / "7.mp4", numbered_bytes(1000));
    testing::write_file(root / "media" / "8.mkv", "");
    testing::write_file(root / "work" / "footage-7-0-60000.f1.mkv.part", "growing");
    testing::write_file(root / "work" / "footage-7-60000-120000.f2.webm", "downloaded");
    testing::write_file(root / "work" / "footage-7-60000-120000.f2.webm.part", "partial");
    testing::write_file(root / "footage" / "7-120000-180000.mkv", "finished");
    testing::write_file(root / "footage" / "7-180000-240000.part.mkv", "installing");
    testing::write_file(root / "footage" / "7-180000-240000.mkv", "shadowed");
    testing::write_file(root / "secret.txt", "never served");
    fs::create_symlink(root / "secret.txt", root / "footage" / "7-1-2.mkv");
    fs::create_directories(root / "footage" / "7-3-4.mkv");

    sources.root = root;
    sources.vod_file = [this](std::int64_t id) -> std::optional<std::string> {
      if (id == 7) return (root / "media" / "7.mp4").string();
      if (id == 8) return (root / "media" / "8.mkv").string();
      if (id == 9) return (root / "secret-link").string();
      if (id == 10) return (root / "media" / "10.mp4").string();
      return std::nullopt;
    };
    fs::create_symlink(root / "secret.txt", root / "secret-link");
    // A FIFO where a recording should be: opening it to read would wait for
    // a writer that never comes.
    ASSERT_EQ(::mkfifo((root / "media" / "10.mp4").c_str(), 0600), 0);
    sources.running_footage = [this]() -> std::optional<RunningFootage> {
      return RunningFootage{root / "work" / "footage-7-0-60000.f1.mkv.part", 7, 0, 60, 20};
    };
    current_sources = &sources;
    auto started = MediaServer::start(nullptr, {test_route});
    ASSERT_TRUE(started) << started.error().message();
    server = std::move(*started);
    port = static_cast<uint16_t>(std::stoi(server->base_url().substr(server->base_url().rfind(':') + 1)));
  }

  testing::RawAnswer ask(std::string_view method, const std::string& target, const std::string& extra = "",
                         std::string host = "") {
    if (host.empty()) host = "127.0.0.1:" + std::to_string(port);
    std::string request =
        std::string(method) + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
    return testing::parse_raw_answer(testing::raw_exchange("127.0.0.1", port, request));
  }
  std::string media(const std::string& rest) { return "/" + server->media_token() + "/" + rest; }
  std::string footage(const std::string& key) { return "/" + server->footage_token() + "/footage/" + key; }

  testing::TempDir dir;
  fs::path root;
  MediaFileSources sources;
  std::unique_ptr<MediaServer> server;
  uint16_t port = 0;
};

TEST_F(MediaFileRoutesTest, RangesOfAVodsMediaFile) {
  const std::string all = numbered_bytes(1000);
  struct Case {
    const char* range;  // the Range header, or null for none
    int status;
    const char* content_range;
    std::string body;
  } cases[] = {
      {nullptr, 200, "(none)", all},
      {"bytes=0-", 206, "bytes 0-999/1000", all},
      {"bytes=-100", 206, "bytes 900-999/1000", all.substr(900)},
      {"bytes=-5000", 206, "bytes 0-999/1000", all},
      {"bytes=500-99999", 206, "bytes 500-999/1000", all.substr(500)},
      {"bytes=999-999", 206, "bytes 999-999/1000", all.substr(999)},
      {"bytes=1000-", 416, "bytes */1000", ""},
      {"bytes=0-1,5-6", 416, "bytes */1000", ""},
      {"items=0-1", 416, "bytes */1000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "no range");
    auto answer = ask("GET", media("7"), c.range ? std::string("rAnGe: ") + c.range + "\r\n" : "");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(header_of(answer, "Content-Range"), c.content_range);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(header_of(answer, "Content-Length"), std::to_string(c.body.size()));
    if (c.status != 416) {
      EXPECT_EQ(header_of(answer, "Content-Type"), "video/mp4");
      EXPECT_EQ(header_of(answer, "Accept-Ranges"), "bytes");
      EXPECT_EQ(header_of(answer, "Cache-Control"), "no-store");
    }
  }
  auto head = ask("HEAD", media("+7"), "Range: bytes=-100\r\n");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(header_of(head, "Content-Length"), "100");
  EXPECT_EQ(head.body, "");

  auto empty = ask("GET", media("8"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(header_of(empty, "Content-Length"), "0");
  auto empty_ranged = ask("GET", media("8"), "Range: bytes=0-\r\n");
  EXPECT_EQ(empty_ranged.status, 416);
  EXPECT_EQ(header_of(empty_ranged, "Content-Range"), "bytes */0");
}

// Ranges far longer than a socket takes at once: the kernel sends the first
// part as the answer starts, the sending thread the rest, and every byte is
// the file's own at its place (bytes made from a seed, so that an answer
// from a wrong place can't look right).
TEST_F(MediaFileRoutesTest, LongRangesAreTheFilesBytesAtTheirPlace) {
  const std::string all = seeded_bytes(24 << 20);
  testing::write_file(root / "media" / "7.mp4", all);
  struct Case {
    const char* range;
    const char* content_range;
    size_t first, count;
  } cases[] = {
      {nullptr, "(none)", 0, all.size()},
      {"bytes=5000001-20000000", "bytes 5000001-20000000/25165824", 5000001, 15000000},
      {"bytes=-9000001", "bytes 16165823-25165823/25165824", 16165823, 9000001},
      {"bytes=25165823-", "bytes 25165823-25165823/25165824", 25165823, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "no range");
    auto answer = ask("GET", media("7"), c.range ? std::string("Range: ") + c.range + "\r\n" : "");
    EXPECT_EQ(answer.status, c.range ? 206 : 200);
    EXPECT_EQ(header_of(answer, "Content-Range"), c.content_range);
    EXPECT_EQ(header_of(answer, "Content-Length"), std::to_string(c.count));
    EXPECT_TRUE(answer.body == all.substr(c.first, c.count)) << answer.body.size() << " bytes";
  }
}

// Ranges about a mebibyte long, beginning at a page's start and inside a
// page (one page more than their length), read at once and by a reader
// whose socket takes a few KiB until read, so that the server's socket
// can't take the range whole as the answer starts: every byte is still the
// file's own at its place.
TEST_F(MediaFileRoutesTest, RangesNearAMebibyteAreTheFilesBytesReadAtOnceOrSlowly) {
  const std::string all = seeded_bytes(3 << 20);
  testing::write_file(root / "media" / "7.mp4", all);
  struct Case {
    size_t first, count;
  } cases[] = {
      {0, 1 << 20}, {1, 1 << 20}, {4095, (1 << 20) - 1}, {12345, (1 << 20) + 1}, {(3 << 20) - 65537, 65537},
      {777, 1},
  };
  for (const bool slowly : {false, true}) {
    for (const Case& c : cases) {
      const std::string range = std::to_string(c.first) + "-" + std::to_string(c.first + c.count - 1);
      SCOPED_TRACE(range + (slowly ? " read slowly" : " read at once"));
      const std::string extra = "Range: bytes=" + range + "\r\n";
      const std::string request = "GET " + media("7") +
                                  " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra +
                                  "\r\n";
      auto answer = slowly ? testing::parse_raw_answer(exchange_with_a_small_window(port, request))
                           : ask("GET", media("7"), extra);
      EXPECT_EQ(answer.status, 206);
      EXPECT_EQ(header_of(answer, "Content-Range"), "bytes " + range + "/" + std::to_string(all.size()));
      EXPECT_EQ(header_of(answer, "Content-Length"), std::to_string(c.count));
      EXPECT_TRUE(answer.body == all.substr(c.first, c.count)) << answer.body.size() << " bytes";
    }
  }
}

TEST_F(MediaFileRoutesTest, RefusalsNeverReachAFile) {
  const std::string port_text = std::to_string(port);
  struct Case {
    const char* method;
    std::string target;
    std::string host;
    int status;
  } cases[] = {
      {"POST", media("7"), "", 405},
      {"GET", media("7"), "localhost:" + port_text, 403},
      {"GET", media("7"), "127.0.0.1", 403},
      {"GET", media("7?x=1"), "", 404},
      {"GET", media(""), "", 404},
      {"GET", media("-"), "", 404},
      {"GET", media("7a"), "", 404},
      {"GET", media("9223372036854775808"), "", 404},
      {"GET", media("12"), "", 404},  // no such VOD
      {"GET", media("9"), "", 404},   // the recorded file is a link
      {"GET", media("10"), "", 404},  // the recorded file is a FIFO
      {"GET", media("%2e%2e/secret.txt"), "", 404},
      {"GET", media("../secret.txt"), "", 404},
      {"GET", footage("../../secret.txt"), "", 404},
      {"GET", footage("7-1-2"), "", 404},  // a link in the footage folder
      {"GET", footage("7-3-4"), "", 404},  // a folder
      {"GET", footage("7-0-6000a"), "", 404},
      {"GET", footage(""), "", 404},
      {"GET", "/" + std::string(32, '0') + "/7", "", 404},  // a wrong token
      {"GET", "/" + server->media_token().substr(0, 31) + "x/7", "", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.host);
    auto answer = ask(c.method, c.target, "", c.host);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, "");
  }
}

TEST_F(MediaFileRoutesTest, FootageByKeyFromEachPlace) {
  struct Case {
    const char* key;
    const char* body;
    const char* type;
  } cases[] = {
      {"7-0-60000", "growing", "application/octet-stream"},   // the download in progress
      {"7-60000-120000", "downloaded", "video/webm"},         // finished, still in the work folder
      {"7-120000-180000", "finished", "video/x-matroska"},    // the footage folder
      {"7-180000-240000", "installing", "video/x-matroska"},  // the part name is asked first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto answer = ask("GET", footage(c.key));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(header_of(answer, "Content-Type"), c.type);
  }
  EXPECT_EQ(ask("GET", footage("7-0-59999")).status, 404);
}

TEST_F(MediaFileRoutesTest, AFileCutShortWhileSentEndsThatAnswerAndTheServerGoesOn) {
  // Big enough that the socket buffers can't hold it all before the cut.
  const fs::path big = root / "media" / "7.mp4";
  constexpr off_t big_size = off_t{256} << 20;
  ASSERT_EQ(::truncate(big.c_str(), big_size), 0);
  auto socket = connect_to_loopback("127.0.0.1", port);
  ASSERT_TRUE(socket);
  std::string request =
      "GET " + media("7") + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  ASSERT_TRUE(write_all(socket->get(), request));
  char first[4096];
  ASSERT_GT(::recv(socket->get(), first, sizeof first, MSG_WAITALL), 0);
  ASSERT_EQ(::truncate(big.c_str(), 1000), 0);
  fs::remove(big);
  std::string rest = testing::read_until_closed(socket->get());
  EXPECT_LT(rest.size() + sizeof first, static_cast<size_t>(big_size));

  testing::write_file(big, numbered_bytes(1000));
  auto again = ask("GET", media("7"), "Range: bytes=-100\r\n");
  EXPECT_EQ(again.status, 206);
  EXPECT_EQ(again.body, numbered_bytes(1000).substr(900));
}

}  // namespace
}  // namespace wq
