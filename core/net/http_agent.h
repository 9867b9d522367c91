#pragma once
// The process's HTTP client agent (libcurl underneath). Every HTTP request of
// the program goes through an agent: `shared_agent()` in the program, an
// agent of their own in tests that need other time limits. Requests through
// one agent share its connection pool, DNS cache and TLS sessions.
//
// Thread-safe: any thread may use an agent at any time. Transfers keep the
// agent's internals alive, so an agent may be destroyed while bodies stream.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/net/name_resolver.h"
#include "core/net/public_address.h"

namespace wq {

struct HttpAgentSettings {
  std::chrono::milliseconds connect_timeout{30'000};
  // From sending the request to the end of the final response's headers.
  std::chrono::milliseconds header_timeout{60'000};
  // For the whole transfer, body included.
  std::chrono::milliseconds body_timeout{21'600'000};
  // 0: a redirect is never followed, whatever a request asks; the 3xx
  // answer is the response.
  long max_redirects = 10;
  // Connect with HTTPS only; any other scheme fails the request.
  bool https_only = false;
  // While a body streams: how often a waiting read looks at the cancel flag,
  // and how long it waits for a byte before the download counts as stalled.
  std::chrono::milliseconds poll{250};
  std::chrono::milliseconds stall_limit{60'000};
  // A certificate bundle to trust instead of the system's (tests with a
  // certificate authority of their own).
  std::optional<std::string> ca_file;
  // When set, every connection the agent opens (each address tried, each
  // redirect hop) must go to an address it allows; others are not connected.
  // It judges the address actually connected, so a name that answers
  // differently later cannot slip past. The proxy's own address and port
  // are never judged; every other connection is, the direct ones of the
  // hosts NO_PROXY names included.
  std::function<bool(const IpAddress&)> address_allowed;
  // Where a redirect that a request follows may lead: a hop is connected only
  // to an address this allows (a literal address in its Location is refused
  // before any connection), and never from https down to http. What a site
  // answers must not make the program reach this computer or the local
  // network. Empty: no rule (tests whose stand-ins redirect on loopback).
  std::function<bool(const IpAddress&)> redirect_address_allowed = is_public_address;
};

// The proxy the environment names: the first of ALL_PROXY, HTTPS_PROXY,
// HTTP_PROXY that is set and not empty (each tried in upper, then lower
// case); none when there is none.
std::optional<std::string> proxy_from_environment();
// The hosts that go direct: NO_PROXY, else no_proxy; empty when unset.
std::string no_proxy_from_environment();

namespace net_detail {
struct AgentCore;
}

class HttpAgent {
 public:
  // The proxy settings are read from the environment now, once.
  explicit HttpAgent(HttpAgentSettings settings = {});
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  const HttpAgentSettings& settings() const;
  const std::shared_ptr<net_detail::AgentCore>& core() const { return core_; }

 private:
  std::shared_ptr<net_detail::AgentCore> core_;
};

// The one agent of the process, made on first use with the default settings.
HttpAgent& shared_agent();

}  // namespace wq
