/*
 * Finds headers by scanning them in arrival order, ignoring the case of ASCII letters only,
 * whatever the locale.
 */
#include "desktop/http/http_request.h"

namespace wq {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The view points into this request's headers and is valid only while they stay unchanged.
std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [header_name, value] : headers) {
    if (equals_ignoring_ascii_case(header_name, name)) return value;
  }
  return std::nullopt;
}

}  // namespace wq
