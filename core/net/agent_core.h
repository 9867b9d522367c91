#pragma once
// Internals of the HTTP agent shared with its transfers (not for other code).

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/net/http_agent.h"

namespace wq::net_detail {

// Where the proxy is connected to.
struct ProxyEndpoint {
  std::string host;  // a name or a literal address, without brackets
  std::uint16_t port = 0;
};

struct AgentCore {
  explicit AgentCore(HttpAgentSettings agent_settings);
  ~AgentCore();
  AgentCore(const AgentCore&) = delete;
  AgentCore& operator=(const AgentCore&) = delete;

  // Applies the agent's settings to a fresh easy handle.
  void configure(CURL* handle) const;
  // Whether a connection to this address and port is the one to the proxy
  // (a named proxy is looked up again, as libcurl looks it up).
  bool is_proxy(const IpAddress& address, std::uint16_t port) const;

  HttpAgentSettings settings;
  std::optional<std::string> proxy;
  std::string no_proxy;
  std::optional<ProxyEndpoint> proxy_endpoint;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
};

}  // namespace wq::net_detail
