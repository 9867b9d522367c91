#pragma once
// A GET that connects only where its agent's address rule allows (public
// addresses when the agent has none). Each hop's link is checked and its name
// looked up once with `check_link_addresses`, and the connection is pinned to
// the addresses that passed, so the download library never looks the name up
// again and meets a different answer. Redirects are followed here, hop by hop,
// within the agent's limit, so every hop gets the same check and pin.
//
// It may look names up: it blocks, so callers run it off the window thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/net/client_request.h"
#include "core/net/http_agent.h"

namespace wq {

// The agent for pinned GETs of things sites link to (pictures, playlists):
// it connects to public addresses only. Made on first use.
HttpAgent& public_web_agent();

// The final answer, its body streaming; a hop refused by the rule fails with
// kind not_public, and status 400 and above fail as `start_request` fails them.
// With `timeout`, the whole answer, every hop and the last one's body
// included, must end within it ("no whole answer in time").
Result<ClientResponse> start_pinned_get(HttpAgent& agent, std::string_view url,
                                        const std::atomic<bool>& cancel,
                                        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// The whole body of a small document (a playlist) fetched that way, at most
// `limit` bytes, as text with the bytes that aren't UTF-8 replaced.
Result<std::string> pinned_get_text(HttpAgent& agent, const std::string& url, std::uint64_t limit,
                                    const std::atomic<bool>& cancel);

}  // namespace wq
