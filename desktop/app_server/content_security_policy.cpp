/*
 * Builds the text of a Content-Security-Policy header from a sorted map of directives to source
 * lists. A directive has to be set before sources can be appended to it, and header_value walks
 * the map to join everything into one string. The shared variant wraps one policy in a
 * reader-writer lock, so headers can be built while another thread adds a source. The last
 * function fills in the application's own policy.
 */
#include "desktop/app_server/content_security_policy.h"

#include <algorithm>

#include "desktop/app_server/web_hosts.h"

namespace wq {

void ContentSecurityPolicy::set(std::string directive, std::vector<std::string> sources) {
  directives_[std::move(directive)] = std::move(sources);
}

bool ContentSecurityPolicy::add_source(std::string_view directive, std::string source) {
  auto found = directives_.find(directive);
  if (found == directives_.end()) return false;
  auto& list = found->second;
  // A source already listed is left alone and the call still returns true; false means only that
  // the directive is missing.
  if (std::find(list.begin(), list.end(), source) == list.end()) list.push_back(std::move(source));
  return true;
}

const std::vector<std::string>* ContentSecurityPolicy::sources(std::string_view directive) const {
  auto found = directives_.find(directive);
  return found == directives_.end() ? nullptr : &found->second;
}

std::string ContentSecurityPolicy::header_value(std::span<const std::string_view> script_hashes) const {
  std::string value;
  for (const auto& [directive, sources] : directives_) {
    if (!value.empty()) value += "; ";
    value += directive;
    for (const auto& source : sources) value += " " + source;
    // Hashes join this directive alone, so a policy without script-src drops them.
    if (directive == "script-src") {
      for (auto hash : script_hashes) {
        value += " ";
        value += hash;
      }
    }
  }
  return value;
}

bool SharedContentSecurityPolicy::add_source(std::string_view directive, std::string source) {
  // Exclusive, because push_back may reallocate the list that a reader in header_value is walking.
  std::unique_lock lock(mutex_);
  return policy_.add_source(directive, std::move(source));
}

std::string SharedContentSecurityPolicy::header_value(std::span<const std::string_view> script_hashes) const {
  std::shared_lock lock(mutex_);
  return policy_.header_value(script_hashes);
}

ContentSecurityPolicy SharedContentSecurityPolicy::snapshot() const {
  std::shared_lock lock(mutex_);
  // The copy is made under the lock, so pointers from its sources() stay clear of later additions
  // to the shared policy.
  return policy_;
}

ContentSecurityPolicy application_content_security_policy() {
  using namespace web_hosts;
  ContentSecurityPolicy policy;
  policy.set("base-uri", {"'none'"});
  policy.set("connect-src", {"'self'", "ipc:", std::string(kStreamVideoCdn), std::string(kKickHosts)});
  policy.set("default-src", {"'self'"});
  policy.set("form-action", {"'none'"});
  policy.set("frame-src", {std::string(kYoutubeEmbed), std::string(kTwitchPlayer)});
  policy.set("img-src", {"'self'", "data:", "blob:", std::string(kProductImages), std::string(kTwitchEmotes),
                         std::string(kKickEmotes), std::string(kYoutubeImages), std::string(kYoutubeEmoji)});
  policy.set("media-src", {"'self'", "blob:", "http://127.0.0.1:*"});
  // media-src must already be set above: add_source would otherwise return false, which is ignored
  // here, and the hosts would be lost.
  for (const std::string_view host : kSiteMediaHosts) policy.add_source("media-src", std::string(host));
  policy.set("object-src", {"'none'"});
  policy.set("script-src", {"'self'"});
  // Inline styles of the components stay allowed; hashes are never added
  // here, since a hash would switch 'unsafe-inline' off.
  policy.set("style-src", {"'self'", "'unsafe-inline'"});
  policy.set("worker-src", {"'self'", "blob:"});
  return policy;
}

}  // namespace wq
