#include "core/net/http_agent.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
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

struct UrlHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out = text;
  curl_free(text);
  return out;
}

// Where libcurl connects for the proxy: the host and port of its address,
// read as libcurl reads it (http when no scheme is written; port 1080, or
// 443 for an https proxy, when none is).
std::optional<net_detail::ProxyEndpoint> proxy_endpoint_of(const std::string& proxy) {
  std::unique_ptr<CURLU, UrlHandleFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, proxy.c_str(),
                           CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!host) return std::nullopt;
  if (host->starts_with('[') && host->ends_with(']')) *host = host->substr(1, host->size() - 2);
  std::uint16_t port = url_part(url.get(), CURLUPART_SCHEME) == "https" ? 443 : 1080;
  if (const auto written = url_part(url.get(), CURLUPART_PORT)) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(written->data(), written->data() + written->size(), value);
    if (error != std::errc() || end != written->data() + written->size() || value > 65535)
      return std::nullopt;
    port = static_cast<std::uint16_t>(value);
  }
  return net_detail::ProxyEndpoint{std::move(*host), port};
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
      no_proxy(no_proxy_from_environment()),
      proxy_endpoint(proxy ? proxy_endpoint_of(*proxy) : std::nullopt) {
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
}

bool AgentCore::is_proxy(const IpAddress& address, std::uint16_t port) const {
  if (!proxy_endpoint || proxy_endpoint->port != port) return false;
  if (const auto literal = IpAddress::parse(proxy_endpoint->host)) return *literal == address;
  const auto addresses = system_resolve(proxy_endpoint->host);
  return addresses && std::ranges::find(*addresses, address) != addresses->end();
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
