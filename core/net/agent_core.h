#pragma once
// Internals of the HTTP agent shared with its transfers (not for other code).

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "core/net/http_agent.h"

namespace wq::net_detail {

struct AgentCore {
  explicit AgentCore(HttpAgentSettings agent_settings);
  ~AgentCore();
  AgentCore(const AgentCore&) = delete;
  AgentCore& operator=(const AgentCore&) = delete;

  // Applies the agent's settings to a fresh easy handle.
  void configure(CURL* handle) const;

  HttpAgentSettings settings;
  std::optional<std::string> proxy;
  std::string no_proxy;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
};

}  // namespace wq::net_detail
