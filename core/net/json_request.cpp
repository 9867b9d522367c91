#include "core/net/json_request.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "core/base/json_text.h"
#include "core/base/utf8.h"
#include "core/net/client_request.h"

namespace wq {

namespace {

using Clock = std::chrono::steady_clock;

struct Shared {
  std::mutex mutex;
  std::optional<Clock::time_point> gate;
  JsonRequestTiming timing;
};

Shared& shared() {
  static Shared state;
  return state;
}

std::string answered(std::string_view host, long status) {
  return std::string(host) + " answered " + std::to_string(status) + " when asked for the chat.";
}

// Sleeps until the instant, in steps of at most `poll`; false when the flag
// was set meanwhile.
bool sleep_until(Clock::time_point until, const std::atomic<bool>& cancel, std::chrono::milliseconds poll) {
  while (true) {
    if (cancel.load()) return false;
    const auto now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, poll));
  }
}

}  // namespace

JsonRequestTiming json_request_timing() {
  std::lock_guard lock(shared().mutex);
  return shared().timing;
}

void set_json_request_timing(JsonRequestTiming timing) {
  std::lock_guard lock(shared().mutex);
  shared().timing = timing;
}

std::optional<Clock::time_point> pause_gate() {
  std::lock_guard lock(shared().mutex);
  return shared().gate;
}

void set_pause_gate(Clock::time_point until) {
  std::lock_guard lock(shared().mutex);
  shared().gate = until;
}

std::string url_host(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find("://"));
  return std::string(rest.substr(0, rest.find('/')));
}

Result<nlohmann::json> request_json(const JsonRequest& request, const std::atomic<bool>& cancel,
                                    HttpAgent& agent) {
  const std::string host = url_host(request.url);
  const JsonRequestTiming timing = json_request_timing();
  for (int tries = 1;; ++tries) {
    // Wait out the gate, read afresh after every step: another thread's 429
    // meanwhile moves it further ahead.
    while (true) {
      if (cancel.load()) return fail(Error::canceled());
      const auto gate = pause_gate();
      const auto now = Clock::now();
      if (!gate || *gate <= now) break;
      std::this_thread::sleep_for(std::min<Clock::duration>(*gate - now, timing.poll));
    }

    ClientRequest sent;
    sent.url = request.url;
    sent.fail_on_error_status = false;
    sent.timeout = timing.answer_limit;
    if (request.body) {
      sent.method = "POST";
      sent.headers.emplace_back("Content-Type", "application/json");
      sent.body = request.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (request.header) sent.headers.push_back(*request.header);
    auto response = start_request(agent, std::move(sent), cancel);
    if (!response) {
      if (response.error().is_canceled()) return fail(Error::canceled());
      // A redirect to this computer is the answer, not a hiccup to ask again.
      if (response.error().is_not_public())
        return fail(Error::not_public("contact " + host + ": " + response.error().message()));
      return fail(Error::transient("contact " + host + ": " + response.error().message()));
    }
    const long status = response->status;
    if (status == 429) {
      if (tries == 6) return fail(Error::transient(answered(host, status)));
      set_pause_gate(Clock::now() + timing.pause);
      continue;
    }
    if (status >= 500) return fail(Error::transient(answered(host, status)));
    if (status != 200) return fail(answered(host, status));

    auto body = read_limited(response->body, kJsonAnswerLimit, request.url);
    if (!body) {
      if (body.error().is_canceled()) return fail(Error::canceled());
      return fail(Error::transient("read the chat from " + host + ": " + body.error().message()));
    }
    if (!is_valid_utf8(*body))
      return fail(Error::transient("read the chat from " + host + ": the answer isn't UTF-8 text"));
    auto document = parse_json(*body);
    if (!document) return fail(std::move(document.error()).context("unreadable chat from " + host));
    return std::move(*document);
  }
}

namespace json_request_detail {

Result<void> wait_to_ask_again(const std::atomic<bool>& cancel, const Error& error, std::size_t wait_index) {
  const JsonRequestTiming timing = json_request_timing();
  const auto wait = timing.retry_waits[std::min(wait_index, timing.retry_waits.size() - 1)];
  std::fprintf(stderr, "chat: %s; asking again in %lld s\n", error.text().c_str(),
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
  if (!sleep_until(Clock::now() + wait, cancel, timing.poll)) return fail(Error::canceled());
  return {};
}

}  // namespace json_request_detail

}  // namespace wq
