#pragma once
// One parsed request head as the loopback HTTP engine hands it to a route.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wq {

struct HttpRequest {
  // The first token of the request line exactly as received; empty when the
  // line has none.
  std::string method;
  // The second token, query and fragment included; "/" when missing.
  std::string target;
  // Every header line in arrival order, names in their own case, names and
  // values trimmed; duplicates kept.
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header with this name (ASCII case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
};

// ASCII case-insensitive equality, as header names are compared.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace wq
