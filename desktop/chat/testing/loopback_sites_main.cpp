// The program, for page tests of what comes from the chat services: the same
// program, with the chat services' endpoints on one loopback origin that the
// test's own stand-in serves, named by WRENQUILL_TEST_SITES_ORIGIN
// ("http://127.0.0.1:{port}"; the paths under it are those of
// `loopback_endpoints`). The emote image hosts may be on a second loopback
// origin, WRENQUILL_TEST_SITES_PICTURES ("https://127.0.0.1:{port}"), whose
// certificate authority WRENQUILL_TEST_SITES_CA names; this file's
// `emote_picture_agent`, linked in place of the program's, fetches pictures
// from this computer besides the public addresses and trusts that authority.
// Only loopback origins are taken; without one the program doesn't start.
// Built with the tests; never what a user runs.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/base/decimal.h"
#include "core/chat_download/testing/chat_sites.h"
#include "core/fetch/web_link.h"
#include "core/net/endpoints.h"
#include "core/word_emotes/emote_pictures.h"
#include "desktop/startup/run_app.h"

namespace {

// The variable's origin when it is "http://127.0.0.1:{port}" or "https://…" alike.
std::optional<std::string> loopback_origin(const char* variable) {
  const char* text = std::getenv(variable);
  if (!text) return std::nullopt;
  std::string_view origin(text);
  for (std::string_view scheme : {"http://127.0.0.1:", "https://127.0.0.1:"}) {
    if (!origin.starts_with(scheme)) continue;
    const auto port = wq::parse_int64(origin.substr(scheme.size()));
    if (port && *port > 0 && *port <= 65535 && origin.substr(scheme.size()).front() != '+')
      return std::string(origin);
  }
  return std::nullopt;
}

}  // namespace

namespace wq {

HttpAgent& emote_picture_agent() {
  static HttpAgent agent([] {
    HttpAgentSettings settings;
    settings.address_allowed = [](const IpAddress& address) {
      return is_public_address(address) || address == IpAddress::v4_of(127, 0, 0, 1);
    };
    if (const char* authority = std::getenv("WRENQUILL_TEST_SITES_CA")) settings.ca_file = authority;
    return settings;
  }());
  return agent;
}

}  // namespace wq

int main(int argc, char** argv) {
  const auto origin = loopback_origin("WRENQUILL_TEST_SITES_ORIGIN");
  if (!origin) {
    std::fprintf(stderr,
                 "WRENQUILL_TEST_SITES_ORIGIN must be http://127.0.0.1:{port} of the test's stand-in\n");
    return 2;
  }
  const auto pictures = loopback_origin("WRENQUILL_TEST_SITES_PICTURES");
  wq::set_endpoints(wq::testing::loopback_endpoints(*origin, wq::endpoints(), pictures.value_or("")));
  wq::run_app(argc, argv);
}
