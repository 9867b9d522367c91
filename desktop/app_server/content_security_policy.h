#pragma once
// A content security policy: a map from directive to its source list, and
// the header value made from it. Directives are kept and written in
// alphabetical order.

#include <map>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wq {

class ContentSecurityPolicy {
 public:
  // Sets a directive's whole source list.
  void set(std::string directive, std::vector<std::string> sources);
  // Appends a source at the end of an existing directive's list, unless it
  // is already there. Returns false (and creates nothing) when the policy
  // has no such directive.
  bool add_source(std::string_view directive, std::string source);
  // The directive's sources, or null when the policy has no such directive.
  const std::vector<std::string>* sources(std::string_view directive) const;

  // "base-uri 'none'; connect-src 'self' ...", with `script_hashes` (each
  // "'sha256-...'") added to script-src for a page with inline scripts.
  std::string header_value(std::span<const std::string_view> script_hashes = {}) const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> directives_;
};

// A policy that other threads read while start-up may still extend it (the
// page's command channel is bound at run time and its origin joins
// connect-src). Safe to use from any thread.
class SharedContentSecurityPolicy {
 public:
  explicit SharedContentSecurityPolicy(ContentSecurityPolicy policy) : policy_(std::move(policy)) {}

  bool add_source(std::string_view directive, std::string source);
  std::string header_value(std::span<const std::string_view> script_hashes = {}) const;
  ContentSecurityPolicy snapshot() const;

 private:
  mutable std::shared_mutex mutex_;
  ContentSecurityPolicy policy_;
};

// The application's policy for its page: eleven directives; connect-src
// gains the command channel's origin at run time.
ContentSecurityPolicy application_content_security_policy();

}  // namespace wq
