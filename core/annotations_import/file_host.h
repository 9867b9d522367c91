#pragma once
// The one client of the system's file host for annotations: where its base
// comes from, how paths are built, the agent every request goes through,
// and how an answer reads (present, absent or failed; the file's version).
//
// The base is `WRENQUILL_ANNOTATIONS_URL` (see env_base_url.h) when that
// gives one, else the endpoints record's file host; it is read again for
// every request. Only 403, 404 and 410 mean a file isn't there: every other
// outcome that isn't an answer is a failure, which changes nothing stored.
//
// Thread-safe: the agent is made once, on first use, and shared by all.

#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/net/client_request.h"
#include "core/net/http_agent.h"

namespace wq {

// Whether a file is on the host, and its version when the host named one.
struct FileHostAnswer {
  bool present = false;
  std::optional<std::string> version;
  bool operator==(const FileHostAnswer&) const = default;
};

inline constexpr const char* kAnnotationsUrlVariable = "WRENQUILL_ANNOTATIONS_URL";

// The base of every request, without a trailing slash.
std::string file_host_base();

// "{base}/annotations/{platform}/{id}.json", platform and id percent-encoded.
std::string annotations_url(std::string_view base, std::string_view platform, std::string_view id);

// The agent's settings: 10 s to connect, 20 s to the answer's headers,
// 120 s for the whole answer, no redirect ever followed, HTTPS only unless
// `WRENQUILL_ANNOTATIONS_URL` is present in the environment now (any value,
// even empty). Tests make agents of their own from these.
HttpAgentSettings file_host_agent_settings();
// The process's agent for the file host, made from the settings above on
// first use; later changes of the environment don't rebuild it.
HttpAgent& file_host_agent();

// A request with no headers of its own; error statuses and redirects come
// back as answers for the caller to read.
ClientRequest file_host_request(std::string method, std::string url);

// A flag no one sets, for requests nobody cancels.
const std::atomic<bool>& never_canceled();

// HEAD of the annotations file of a VOD: present (200, with its version),
// absent (403, 404, 410), or an error: "the file host answered {status}"
// for any other status below 400 (redirects included), else the failure
// under the context "ask the file host".
Result<FileHostAnswer> file_host_head(std::string_view base, std::string_view platform, std::string_view id,
                                      const std::atomic<bool>& cancel = never_canceled(),
                                      HttpAgent& agent = file_host_agent());

// The version an answer names: its ETag, else its Last-Modified, each only
// when it is visible ASCII and tabs and not blank; trimmed.
std::optional<std::string> file_host_validators(
    const std::vector<std::pair<std::string, std::string>>& headers);

// GET of a JSON document of at most `limit` bytes: none when absent (403,
// 404, 410); the failure to get an answer under "ask the file host"; any
// other answer's body read as UTF-8 JSON through the bounded reader (its
// tree taking at most twice the limit and a mebibyte), its failures (too big, cut short,
// not UTF-8, not JSON) under "read the file host's answer". A body declared bigger than the limit fails
// unread.
Result<std::optional<nlohmann::json>> file_host_get_json(std::string_view url, std::uint64_t limit,
                                                         const std::atomic<bool>& cancel = never_canceled(),
                                                         HttpAgent& agent = file_host_agent());

}  // namespace wq
