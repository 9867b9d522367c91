/*
 * Turns bytes pulled from a ByteSource into a request. HeadReader cuts them into lines and charges
 * its budget for the bytes it hands out, not for those it receives, so what follows the head can
 * stay in its buffer. read_request_head takes the first line as the request line and gathers
 * headers until a blank one. Once the stream has ended or the budget is spent, read_line gives an
 * empty line, so the same test ends the loop.
 */
#include "desktop/http/request_head.h"

#include <algorithm>
#include <cstring>

#include "core/base/utf8.h"
#include "core/base/white_space.h"

namespace wq {

Result<size_t> MemorySource::read(std::span<char> into) {
  size_t count = std::min({into.size(), bytes_.size(), chunk_});
  std::memcpy(into.data(), bytes_.data(), count);
  bytes_.remove_prefix(count);
  return count;
}

HeadReader::HeadReader(ByteSource& source, size_t budget) : source_(source), budget_(budget) {}

Result<std::string> HeadReader::read_line() {
  std::string line;
  while (budget_ > 0) {
    if (position_ == end_) {
      auto received = source_.read({buffer_, kBufferSize});
      if (!received) return fail(std::move(received.error()));
      if (*received == 0) break;
      position_ = 0;
      end_ = *received;
    }
    size_t available = std::min(end_ - position_, budget_);
    const char* start = buffer_ + position_;
    const void* newline = std::memchr(start, '\n', available);
    size_t take = newline ? static_cast<const char*>(newline) - start + 1 : available;
    line.append(start, take);
    position_ += take;
    budget_ -= take;
    if (newline) break;
  }
  // Checked on the whole line rather than on each chunk, so a character split between two reads
  // still passes; one cut by the budget does not.
  if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
  return line;
}

RequestLine parse_request_line(std::string_view line) {
  auto pieces = split_on_white_space(line);
  RequestLine parsed;
  if (!pieces.empty()) parsed.method = pieces[0];
  parsed.target = pieces.size() >= 2 ? std::string(pieces[1]) : std::string("/");
  return parsed;
}

std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(trim_white_space(line.substr(0, colon))),
                   std::string(trim_white_space(line.substr(colon + 1)))};
}

uint64_t announced_body_length(const HttpRequest& request) {
  auto value = request.header("content-length");
  if (!value) return 0;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  uint64_t length = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since the product could wrap. With 1844674407370955161 read so
    // far, a next digit 5 gives a limit of that same number and passes, while 6 gives a limit one
    // lower and the answer is 0.
    if (length > (UINT64_MAX - digit) / 10) return 0;
    length = length * 10 + digit;
  }
  return length;
}

Result<HttpRequest> read_request_head(HeadReader& reader) {
  auto first = reader.read_line();
  if (!first) return fail(std::move(first.error()));
  RequestLine request_line = parse_request_line(*first);
  HttpRequest request{std::move(request_line.method), std::move(request_line.target), {}};
  for (;;) {
    auto line = reader.read_line();
    if (!line) return fail(std::move(line.error()));
    // Past this test the line holds at least one character, which the front() calls below rely on.
    if (trim_white_space(*line).empty()) break;
    // A line that begins with a space or a tab continues the header line
    // before it (HTTP's obsolete folding), and is never a header of its own:
    // " Host: …" there would let a request without a Host header pass the
    // check for one.
    if (line->front() == ' ' || line->front() == '\t') {
      if (!request.headers.empty()) {
        std::string& value = request.headers.back().second;
        const std::string_view more = trim_white_space(*line);
        // A header with no value yet takes the text without a leading space: "X-Empty:" followed
        // by " d" gives "d".
        value += value.empty() ? "" : " ";
        value += more;
      }
      continue;
    }
    if (auto header = parse_header_line(*line)) request.headers.push_back(std::move(*header));
  }
  return request;
}

Result<HttpRequest> parse_request_head(std::string_view bytes) {
  MemorySource source(bytes);
  HeadReader reader(source);
  return read_request_head(reader);
}

}  // namespace wq
