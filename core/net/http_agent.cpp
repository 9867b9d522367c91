#include "core/net/http_agent.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/net/agent_core.h"

namespace wq {

namespace {

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<net_detail::AgentCore*>(user)->share_locks[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<net_detail::AgentCore*>(user)->share_locks[data].unlock();
}

curl_socket_t open_allowed_socket(void* user, curlsocktype purpose, struct curl_sockaddr* address) {
  const auto& core = *static_cast<const net_detail::AgentCore*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && core.settings.address_allowed) {
    IpAddress ip;
    if (address->family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address->addr);
      std::memcpy(ip.bytes.data(), &v4->sin_addr, 4);
    } else if (address->family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
      ip.v6 = true;
      std::memcpy(ip.bytes.data(), &v6->sin6_addr, 16);
    } else {
      return CURL_SOCKET_BAD;
    }
    if (!core.settings.address_allowed(ip)) return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

std::optional<std::string> proxy_from_environment() {
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    if (auto value = environment_value(name)) return value;
  return std::nullopt;
}

std::string no_proxy_from_environment() {
  if (auto value = environment_value("NO_PROXY")) return *value;
  return environment_value("no_proxy").value_or("");
}

namespace net_detail {

AgentCore::AgentCore(HttpAgentSettings agent_settings)
    : settings(std::move(agent_settings)),
      proxy(proxy_from_environment()),
      no_proxy(no_proxy_from_environment()) {
  global_init();
  share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(share, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

AgentCore::~AgentCore() {
  curl_share_cleanup(share);
}

void AgentCore::configure(CURL* handle) const {
  curl_easy_setopt(handle, CURLOPT_SHARE, share);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.body_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, settings.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, settings.max_redirects);
  const char* protocols = settings.https_only ? "https" : "http,https";
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // An empty proxy switches off libcurl's own reading of the environment, so
  // that the rule above is the only one.
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  if (!no_proxy.empty()) curl_easy_setopt(handle, CURLOPT_NOPROXY, no_proxy.c_str());
  if (settings.ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file->c_str());
  if (settings.address_allowed && !proxy) {
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_allowed_socket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, const_cast<AgentCore*>(this));
  }
}

}  // namespace net_detail

HttpAgent::HttpAgent(HttpAgentSettings settings)
    : core_(std::make_shared<net_detail::AgentCore>(std::move(settings))) {}

HttpAgent::~HttpAgent() = default;

const HttpAgentSettings& HttpAgent::settings() const {
  return core_->settings;
}

HttpAgent& shared_agent() {
  static HttpAgent* agent = new HttpAgent();  // lives until the process ends
  return *agent;
}

}  // namespace wq
