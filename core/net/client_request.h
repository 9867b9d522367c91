#pragma once
// HTTP requests through the agent with their bodies streamed: a request
// returns once the final response's status and headers have arrived; its
// body is then read by a thread of its own into a bounded channel (at most 8
// blocks of at most 64 KiB) and handed to the caller by `DownloadReader`,
// which watches the caller's cancel flag and fails a download that stays
// silent too long. A user's cancel is `Error::canceled()`, told apart from
// failures by `is_canceled()`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/channel.h"
#include "core/base/error.h"
#include "core/net/http_agent.h"

namespace wq {

// One message from a body thread to its reader.
struct BodyChunk {
  enum class Kind { data, end, failure };
  Kind kind = Kind::data;
  std::vector<char> bytes;  // 1 to 65,536 bytes for `data`
  std::string error;        // for `failure`
};

// The reading end of a streamed body. Move-only; dropping it ends the body
// thread at its next block (or within a second while the network is silent).
class DownloadReader {
 public:
  DownloadReader(Receiver<BodyChunk> chunks, const std::atomic<bool>& cancel,
                 std::optional<std::uint64_t> content_length, std::chrono::milliseconds poll,
                 std::chrono::milliseconds stall_limit);
  DownloadReader(DownloadReader&&) noexcept = default;
  DownloadReader& operator=(DownloadReader&&) noexcept = default;

  // Copies up to `buffer.size()` bytes; 0 at the end of the body (and on
  // every call after it). Never waits while bytes of the current block are
  // left. Fails with the canceled error when the cancel flag is set while a
  // read waits, with "the download stalled" after `stall_limit` without a
  // byte, with "the connection closed" when the body thread ended without
  // the end of the body, or with the transfer's own error.
  Result<std::size_t> read(std::span<char> buffer);
  // The body length the response declared, when it declared one.
  std::optional<std::uint64_t> content_length() const { return content_length_; }

 private:
  Receiver<BodyChunk> chunks_;
  const std::atomic<bool>* cancel_;
  std::optional<std::uint64_t> content_length_;
  std::chrono::milliseconds poll_;
  std::chrono::milliseconds stall_limit_;
  std::vector<char> current_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// The read operation of `DownloadReader`, under the name callers know.
inline Result<std::size_t> read_download_chunk(DownloadReader& reader, std::span<char> buffer) {
  return reader.read(buffer);
}

// Addresses a host:port is connected at instead of looking the name up.
struct PinnedHost {
  std::string host;
  std::uint32_t port = 0;
  std::vector<IpAddress> addresses;
};

struct ClientRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // With true, an answer of status 400 or above fails the request.
  bool fail_on_error_status = true;
  // With false, a redirect is the answer (its Location header says where).
  bool follow_redirects = true;
  std::optional<PinnedHost> pinned;
  // A limit on the whole request, body included, in place of the agent's
  // (which still bounds the wait for the headers).
  std::optional<std::chrono::milliseconds> timeout;
};

// The first header of that name (any letter case) in a response's list;
// none when absent.
std::optional<std::string> header_value(const std::vector<std::pair<std::string, std::string>>& headers,
                                        std::string_view name);

struct ClientResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final response
  DownloadReader body;

  // The first header of that name (any letter case), none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

// Sends the request and waits for the final response's headers (following
// redirects), polling the cancel flag meanwhile. Fails with the context
// "{METHOD} {url without query}" around the client's error (connection,
// time-out, TLS, too many redirects, or an error status when the request
// asks for that), or with the canceled error.
Result<ClientResponse> start_request(HttpAgent& agent, ClientRequest request,
                                     const std::atomic<bool>& cancel);

// A plain GET through the agent with no headers of its own; status 400 and
// above fail. The shared agent unless one is given.
Result<DownloadReader> start_download(std::string_view url, const std::atomic<bool>& cancel);
Result<DownloadReader> start_download(HttpAgent& agent, std::string_view url,
                                      const std::atomic<bool>& cancel);

// Reads a body to its end, failing with "{} is larger than expected" (the
// URL without its query) when it holds more than `limit` bytes.
Result<std::string> read_limited(DownloadReader& reader, std::uint64_t limit, std::string_view url);

// The whole body of a small document (checksum lists, signatures, JSON).
Result<std::string> http_get_limited(std::string_view url, std::uint64_t limit,
                                     const std::atomic<bool>& cancel);
Result<std::string> http_get_limited(HttpAgent& agent, std::string_view url, std::uint64_t limit,
                                     const std::atomic<bool>& cancel);

// A whole answer, status and headers included, of at most `limit` bytes.
struct FetchedResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
Result<FetchedResponse> fetch(HttpAgent& agent, ClientRequest request, std::uint64_t limit,
                              const std::atomic<bool>& cancel);

// The URL before its first "?": how every message shows a URL, so that query
// strings never reach the user.
std::string url_without_query(std::string_view url);

// True when the error is a user's cancel (whatever context was added to it).
inline bool is_canceled(const Error& error) {
  return error.is_canceled();
}

}  // namespace wq
