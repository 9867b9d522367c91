#include "desktop/http/request_head.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

TEST(RequestHeadTest, RequestLineTokens) {
  struct Case {
    std::string line;
    std::string method;
    std::string target;
  } cases[] = {
      {"GET /x HTTP/1.1\r\n", "GET", "/x"},
      {"GET\r\n", "GET", "/"},
      {"\r\n", "", "/"},
      {"", "", "/"},
      {"GET  \t /a?b=1#c \t HTTP/1.1 extra\r\n", "GET", "/a?b=1#c"},
      {"get /x HTTP/1.1\r\n", "get", "/x"},
      // Any Unicode white space separates: no-break space and ideographic space.
      {"GET\u00a0/x\u3000HTTP/1.1\r\n", "GET", "/x"},
      {"\v\fHEAD\t/y\r\n", "HEAD", "/y"},
      // Information separators are not white space.
      {"GET\x1c/x\r\n", "GET\x1c/x", "/"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_request_line(c.line);
    EXPECT_EQ(parsed.method, c.method) << c.line;
    EXPECT_EQ(parsed.target, c.target) << c.line;
  }
}

TEST(RequestHeadTest, HeaderLinesKeepOrderCaseAndDuplicates) {
  auto request = parse_request_head(
      "GET /x HTTP/1.1\r\n"
      "HOST:  localhost:5 \r\n"
      "no colon here\r\n"
      "A: b: c\r\n"
      "X-Empty:\r\n"
      "Host: other\r\n"
      "\u2003Spaced\u2003 : \u00a0v\u00a0\r\n"
      "\r\n"
      "Ignored: after the head\r\n");
  ASSERT_TRUE(request) << request.error().text();
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(
      request->headers,
      (HeaderList{
          {"HOST", "localhost:5"}, {"A", "b: c"}, {"X-Empty", ""}, {"Host", "other"}, {"Spaced", "v"}}));
  EXPECT_EQ(request->header("host"), "localhost:5");
}

TEST(RequestHeadTest, ALineBeginningWithASpaceOrTabContinuesTheHeaderBeforeIt) {
  auto folded = parse_request_head(
      "GET / HTTP/1.1\r\n"
      " Host: first\r\n"
      "X-Note: a\r\n"
      " Host: b\r\n"
      "\tc \r\n"
      "X-Empty:\r\n"
      " d\r\n"
      "\r\n");
  ASSERT_TRUE(folded) << folded.error().text();
  EXPECT_EQ(folded->headers, (HeaderList{{"X-Note", "a Host: b c"}, {"X-Empty", "d"}}));
  EXPECT_EQ(folded->header("host"), std::nullopt);
}

TEST(RequestHeadTest, HeadEndsAtAWhiteSpaceLineOrTheEndOfTheStream) {
  auto blank = parse_request_head("GET / HTTP/1.1\r\nA: 1\r\n \t\r\nB: 2\r\n\r\n");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->headers, (HeaderList{{"A", "1"}}));

  // The peer shut its side mid-head: what arrived is the request.
  auto cut = parse_request_head("GET /p HTTP/1.1\r\nA: 1\r\nB: 2");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->target, "/p");
  EXPECT_EQ(cut->headers, (HeaderList{{"A", "1"}, {"B", "2"}}));

  // Bare LF line ends work as well.
  auto bare = parse_request_head("GET /q\nA: 1\n\nB: 2\n");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->headers, (HeaderList{{"A", "1"}}));
}

TEST(RequestHeadTest, InvalidUtf8FailsTheRead) {
  for (std::string head :
       {std::string("GET /\xff HTTP/1.1\r\n\r\n"), std::string("GET / HTTP/1.1\r\nA: \xc3\x28\r\n\r\n"),
        std::string("GET / HTTP/1.1\r\nA: \xed\xa0\x80\r\n\r\n")}) {
    EXPECT_FALSE(parse_request_head(head)) << head;
  }
}

TEST(RequestHeadTest, BudgetCoversTheWholeHead) {
  // Header lines past the budget are not read; the line that crosses it is
  // cut where the budget ends.
  std::string head = "GET /x HTTP/1.1\r\nA: 1\r\nB: 22222\r\nC: 3\r\n\r\n";
  MemorySource source(head);
  HeadReader reader(source, 17 + 6 + 5);
  auto request = read_request_head(reader);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->headers, (HeaderList{{"A", "1"}, {"B", "22"}}));
  EXPECT_EQ(reader.budget_left(), 0u);

  // A request line longer than the whole budget is parsed as cut, and no
  // headers follow.
  std::string long_target(HeadReader::kHeadBudget + 100, 'a');
  auto cut = parse_request_head("GET /" + long_target + " HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->target.size(), HeadReader::kHeadBudget - 4);
  EXPECT_TRUE(cut->headers.empty());

  // A budget cut inside a multibyte character leaves invalid UTF-8.
  MemorySource split_source("GET /\xc3\xa9\r\n");
  HeadReader split_reader(split_source, 6);
  EXPECT_FALSE(read_request_head(split_reader));
}

TEST(RequestHeadTest, ReadsTheSameWhateverTheChunking) {
  std::string head = "GET /chunks HTTP/1.1\r\nHost: localhost:1\r\nX: \u00e9\r\n\r\nbody";
  for (size_t chunk : {1u, 2u, 7u, 8192u}) {
    MemorySource source(head, chunk);
    HeadReader reader(source);
    auto request = read_request_head(reader);
    ASSERT_TRUE(request) << chunk;
    EXPECT_EQ(request->target, "/chunks");
    EXPECT_EQ(request->headers, (HeaderList{{"Host", "localhost:1"}, {"X", "\u00e9"}})) << chunk;
    // Bytes past the head stay in the reader for a server that reads a body.
    if (chunk == 8192u) {
      EXPECT_EQ(reader.buffered(), "body");
    }
  }
}

TEST(RequestHeadTest, AnnouncedBodyLength) {
  struct Case {
    std::vector<std::string> values;  // Content-Length headers in order
    uint64_t length;
  } cases[] = {
      {{}, 0},
      {{"0"}, 0},
      {{"+0"}, 0},
      {{"00"}, 0},
      {{"1"}, 1},
      {{"+12"}, 12},
      {{"18446744073709551615"}, UINT64_MAX},
      {{"18446744073709551616"}, 0},
      {{"99999999999999999999"}, 0},
      {{"-1"}, 0},
      {{"1x"}, 0},
      {{""}, 0},
      {{"+"}, 0},
      {{"1 2"}, 0},
      {{"0", "5"}, 0},  // the first header counts
      {{"5", "0"}, 5},
  };
  for (const auto& c : cases) {
    HttpRequest request{"POST", "/", {{"Host", "h"}}};
    for (const auto& value : c.values) request.headers.emplace_back("content-LENGTH", value);
    EXPECT_EQ(announced_body_length(request), c.length) << (c.values.empty() ? "none" : c.values.front());
  }
  HttpRequest chunked{"POST", "/", {{"Transfer-Encoding", "chunked"}}};
  EXPECT_EQ(announced_body_length(chunked), 0u);
}

}  // namespace
}  // namespace wq
