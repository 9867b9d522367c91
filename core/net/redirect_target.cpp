/*
 * Joins a redirect's Location to the address that sent it with libcurl's URL parser. The scheme is
 * checked after the join, so a relative location is judged by the scheme it inherits.
 */
#include "core/net/redirect_target.h"

#include <curl/curl.h>

#include <memory>

namespace wq {

namespace {

struct UrlHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

}  // namespace

std::optional<std::string> redirect_target(std::string_view from, std::string_view location) {
  std::unique_ptr<CURLU, UrlHandleFree> url(curl_url());
  if (!url) return std::nullopt;
  // A relative location is read against the address already held.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(from).c_str(), 0) != CURLUE_OK) return std::nullopt;
  // CURLU_URLENCODE encodes characters such as spaces in the location, so "/a b" is joined as
  // "/a%20b" and not refused.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  const std::string scheme_text = scheme;
  curl_free(scheme);
  if (scheme_text != "http" && scheme_text != "https") return std::nullopt;
  char* joined = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK) return std::nullopt;
  std::string out = joined;
  curl_free(joined);
  return out;
}

}  // namespace wq
