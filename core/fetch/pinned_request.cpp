/*
 * Fetches a link by walking its redirects one at a time. Each turn of the loop checks the current
 * link, sends a request pinned to the addresses that passed, and then either returns the answer or
 * makes the Location target the next link to check. One deadline spans the turns, while the
 * address rule and the redirect limit come from the agent. The text fetch wraps this and reads the
 * body up to its limit.
 */
#include "core/fetch/pinned_request.h"

#include "core/base/utf8.h"
#include "core/fetch/web_link.h"
#include "core/net/redirect_target.h"

namespace wq {

namespace {

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

HttpAgent& public_web_agent() {
  static HttpAgent agent([] {
    HttpAgentSettings settings;
    settings.address_allowed = is_public_address;
    return settings;
  }());
  return agent;
}

Result<ClientResponse> start_pinned_get(HttpAgent& agent, std::string_view url,
                                        const std::atomic<bool>& cancel,
                                        std::optional<std::chrono::milliseconds> timeout) {
  const AddressRule& own_rule = agent.settings().address_allowed;
  // An empty rule means public addresses only, not that anything goes.
  const AddressRule allowed = own_rule ? own_rule : AddressRule(is_public_address);
  std::string next(url);
  // The bound is the whole answer's, every hop taken together: each hop
  // gets what is left of it, or a chain of slow redirects would outlast it.
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
  for (long hops = 0;; ++hops) {
    auto checked = check_link_addresses(next, allowed);
    if (!checked) return fail(std::move(checked.error().context("GET " + url_without_query(next))));
    ClientRequest request;
    request.url = checked->url;
    request.follow_redirects = false;
    request.pinned = PinnedHost{checked->host, checked->port, std::move(checked->addresses)};
    if (deadline) {
      // Rounded up, so 0.4 ms left becomes 1 ms; only a deadline already reached gives zero or
      // less.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0)
        return fail(Error("no whole answer in time").context("GET " + url_without_query(next)));
      request.timeout = left;
    }
    auto response = start_request(agent, std::move(request), cancel);
    if (!response) return fail(std::move(response.error()));
    const auto location = response->header("location");
    // A redirect status without a Location header is the final answer.
    if (!is_redirect(response->status) || !location) return response;
    // `hops` counts the redirects already followed: with a limit of 4, the fifth redirecting
    // answer arrives at 4 and fails.
    if (hops >= agent.settings().max_redirects)
      return fail(Error("too many redirects").context("GET " + url_without_query(url)));
    // A relative target resolves against the link just fetched, not the first one, so
    // `checked->url` must not be moved from above.
    auto target = redirect_target(checked->url, *location);
    if (!target)
      return fail(Error::not_public("a redirect to something that isn't a web link")
                      .context("GET " + url_without_query(checked->url)));
    next = std::move(*target);
  }
}

Result<std::string> pinned_get_text(HttpAgent& agent, const std::string& url, std::uint64_t limit,
                                    const std::atomic<bool>& cancel) {
  auto response = start_pinned_get(agent, url, cancel);
  if (!response) return fail(std::move(response.error()));
  auto body = read_limited(response->body, limit, url);
  if (!body) return fail(std::move(body.error()).context("GET " + url_without_query(url)));
  return lossy_utf8(*body);
}

}  // namespace wq
