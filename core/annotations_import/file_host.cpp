/*
 * Asks the file host over HTTP about one file, or fetches a JSON document from it, and sorts the
 * outcome into present, absent or failed. Both calls send a request that hands error statuses and
 * redirects back as answers, then test for the absent statuses before the other 400s and up,
 * because 403, 404 and 410 would otherwise be reported as errors. Absence is a successful result
 * with nothing in it, so a caller can tell it from a failure.
 */
#include "core/annotations_import/file_host.h"

#include <cstdlib>

#include "core/base/json_text.h"
#include "core/base/percent_encode.h"
#include "core/base/utf8.h"
#include "core/base/white_space.h"
#include "core/net/endpoints.h"
#include "core/net/env_base_url.h"
#include "core/net/http_status.h"

namespace wq {

namespace {

constexpr const char* kAskContext = "ask the file host";
constexpr const char* kReadContext = "read the file host's answer";

bool absent_status(long status) {
  return status == 403 || status == 404 || status == 410;
}

// Each context goes in front of the text so far, so the last one added reads first: "ask the file
// host: HEAD {url}: the server answered 500 Internal Server Error". The URL is shown without its
// query.
Error status_error(std::string_view method, std::string_view url, long status) {
  return std::move(Error("the server answered " + status_with_reason(status))
                       .context(std::string(method) + " " + url_without_query(url))
                       .context(kAskContext));
}

// One byte outside the range refuses the whole header instead of being dropped from it, so an ETag
// holding "é" gives none and the caller moves on to Last-Modified.
std::optional<std::string> usable_validator(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  for (char c : *header) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte > 0x7E) && c != '\t') return std::nullopt;
  }
  const std::string_view trimmed = trim_ascii_space(*header);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The declared length is compared first, so an oversized body is refused before any of it is read;
// a body that declares no length is still held to the limit by the bounded read. With a limit of
// 64 the parser's budget is 128 + 1,048,576 = 1,048,704.
Result<nlohmann::json> read_json_body(DownloadReader& body, std::uint64_t limit, std::string_view url) {
  if (body.content_length() && *body.content_length() > limit)
    return fail(url_without_query(url) + " is larger than expected");
  auto text = read_limited(body, limit, url);
  if (!text) return fail(std::move(text.error()));
  if (!is_valid_utf8(*text)) return fail("the answer isn't UTF-8 text");
  // A document's tree may take twice what its text may hold (and a small
  // document's up to a mebibyte): far more than any the host serves, and no
  // document of tiny values takes more.
  return parse_json(*text, JsonBudget{2 * limit + (1u << 20)});
}

}  // namespace

std::string file_host_base() {
  return env_base_url(kAnnotationsUrlVariable).value_or(endpoints().file_host);
}

std::string annotations_url(std::string_view base, std::string_view platform, std::string_view id) {
  // Encoding turns a slash inside an id into %2F, so "a/b" stays one path segment.
  return std::string(base) + "/annotations/" + percent_encode(platform) + "/" + percent_encode(id) + ".json";
}

HttpAgentSettings file_host_agent_settings() {
  HttpAgentSettings settings;
  settings.connect_timeout = std::chrono::seconds(10);
  settings.header_timeout = std::chrono::seconds(20);
  settings.body_timeout = std::chrono::seconds(120);
  settings.stall_limit = std::chrono::seconds(120);
  settings.max_redirects = 0;
  settings.https_only = std::getenv(kAnnotationsUrlVariable) == nullptr;
  return settings;
}

HttpAgent& file_host_agent() {
  static HttpAgent agent(file_host_agent_settings());
  return agent;
}

ClientRequest file_host_request(std::string method, std::string url) {
  ClientRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  // Both callers sort the statuses themselves, so a 404 or a 302 has to arrive as an answer and
  // not as an error.
  request.fail_on_error_status = false;
  request.follow_redirects = false;
  return request;
}

const std::atomic<bool>& never_canceled() {
  // Static, so the reference handed out as a default argument stays valid after the call returns.
  static const std::atomic<bool> flag{false};
  return flag;
}

Result<FileHostAnswer> file_host_head(std::string_view base, std::string_view platform, std::string_view id,
                                      const std::atomic<bool>& cancel, HttpAgent& agent) {
  const std::string url = annotations_url(base, platform, id);
  auto response = start_request(agent, file_host_request("HEAD", url), cancel);
  if (!response) return fail(std::move(response.error().context(kAskContext)));
  const long status = response->status;
  // Exactly 200 counts as present. A 204 or a 302 passes the two tests below as well and ends at
  // the last line.
  if (status == 200) return FileHostAnswer{true, file_host_validators(response->headers)};
  if (absent_status(status)) return FileHostAnswer{};
  if (status >= 400) return fail(status_error("HEAD", url, status));
  return fail("the file host answered " + status_with_reason(status));
}

std::optional<std::string> file_host_validators(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  if (auto etag = usable_validator(header_value(headers, "etag"))) return etag;
  return usable_validator(header_value(headers, "last-modified"));
}

Result<std::optional<nlohmann::json>> file_host_get_json(std::string_view url, std::uint64_t limit,
                                                         const std::atomic<bool>& cancel, HttpAgent& agent) {
  auto response = start_request(agent, file_host_request("GET", std::string(url)), cancel);
  if (!response) return fail(std::move(response.error().context(kAskContext)));
  if (absent_status(response->status)) return std::optional<nlohmann::json>();
  if (response->status >= 400) return fail(status_error("GET", url, response->status));
  // Any status below 400 gets here, an unfollowed redirect included. A 204 has an empty body,
  // which then fails as JSON.
  auto document = read_json_body(response->body, limit, url);
  if (!document) return fail(std::move(document.error().context(kReadContext)));
  return std::optional<nlohmann::json>(std::move(*document));
}

}  // namespace wq
