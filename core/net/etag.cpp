#include "core/net/etag.h"

#include "core/base/white_space.h"

namespace wq {

std::string normalize_etag(std::string_view etag) {
  etag = trim_ascii_space(etag);
  if (etag.starts_with("W/")) etag.remove_prefix(2);
  while (!etag.empty() && etag.front() == '"') etag.remove_prefix(1);
  while (!etag.empty() && etag.back() == '"') etag.remove_suffix(1);
  std::string normalized(etag);
  for (char& c : normalized)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return normalized;
}

bool same_etag(std::string_view a, std::string_view b) {
  return normalize_etag(a) == normalize_etag(b);
}

}  // namespace wq
