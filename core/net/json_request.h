#pragma once
// Asking a web service for one JSON document: the chat downloads' pages, the
// Twitch GraphQL questions (comments, cheer words, clips, a VOD's details).
// Around a plain request it adds
//   - a process-wide pause gate: once any such request is answered 429 (too
//     many requests), every request of this kind, on every thread and to
//     every host, holds back until 5 s after that answer;
//   - the caller's cancel flag, looked at at least every 100 ms while waiting;
//   - failures sorted into the canceled error, transient ones (no answer, a
//     busy or failing server, an unreadable body: worth asking again later)
//     and plain ones, each one short sentence naming the host.
// `retry_transient` asks again after growing waits while a step fails with a
// transient error.
//
// Thread-safe: any thread may ask at any time; the gate's lock is held only
// to copy or set its instant.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"
#include "core/net/http_agent.h"

namespace wq {

// The waits of JSON requests. The program uses the defaults; tests shorten
// them with `set_json_request_timing`.
struct JsonRequestTiming {
  // How long every request holds back after a 429.
  std::chrono::milliseconds pause{5000};
  // The waits of `retry_transient`, in order.
  std::array<std::chrono::milliseconds, 4> retry_waits{std::chrono::seconds(2), std::chrono::seconds(4),
                                                       std::chrono::seconds(8), std::chrono::seconds(16)};
  // The longest sleep between two looks at a cancel flag.
  std::chrono::milliseconds poll{100};
  // How long one request may take, its whole answer included: a peer that
  // trickles a page holds its download no longer than this.
  std::chrono::milliseconds answer_limit{60'000};
};
JsonRequestTiming json_request_timing();
void set_json_request_timing(JsonRequestTiming timing);

// The gate's instant (none until the first 429), and setting it (tests).
std::optional<std::chrono::steady_clock::time_point> pause_gate();
void set_pause_gate(std::chrono::steady_clock::time_point until);

// The largest answer body read, in bytes.
inline constexpr std::size_t kJsonAnswerLimit = 4'194'304;

struct JsonRequest {
  std::string url;
  // A POST of this value as compact JSON; a GET without one.
  std::optional<nlohmann::json> body;
  // One extra header (name, value), such as Twitch's Client-ID.
  std::optional<std::pair<std::string, std::string>> header;
};

// Sends the request (again after each 429, at most six times in all) and
// answers the document of a 200. Fails with the canceled error; transient
// "contact {host}: {why}", "{host} answered {status} when asked for the
// chat." (a sixth 429, or 500 and above) and "read the chat from {host}:
// {why}" (a broken, oversized or non-UTF-8 body); plain "unreadable chat from
// {host}" (the JSON reader's message as its cause) and "{host} answered
// {status} when asked for the chat." for any other status.
Result<nlohmann::json> request_json(const JsonRequest& request, const std::atomic<bool>& cancel,
                                    HttpAgent& agent = shared_agent());

// The host part of a URL as messages show it: the piece after the first
// "://" up to its first "/" (the host with its port); the whole text
// without "://".
std::string url_host(std::string_view url);

namespace json_request_detail {
// Announces the wait on standard error and sleeps it out ("chat: {error};
// asking again in {} s"); fails with the canceled error when the flag is set.
Result<void> wait_to_ask_again(const std::atomic<bool>& cancel, const Error& error, std::size_t wait_index);
}  // namespace json_request_detail

// Runs the step (a callable answering a Result) until it succeeds or fails
// with an error that isn't transient; a transient failure is asked again
// after each of the four waits in turn, and returned after the last.
template <typename Step>
auto retry_transient(const std::atomic<bool>& cancel, Step&& step) -> decltype(step()) {
  for (std::size_t used = 0;; ++used) {
    auto result = step();
    if (result || !result.error().is_transient() || used == JsonRequestTiming{}.retry_waits.size())
      return result;
    if (auto waited = json_request_detail::wait_to_ask_again(cancel, result.error(), used); !waited)
      return std::unexpected(std::move(waited.error()));
  }
}

}  // namespace wq
