#include "core/net/env_base_url.h"

#include <cstdlib>
#include <string_view>

#include "core/base/utf8.h"
#include "core/base/white_space.h"

namespace wq {

std::optional<std::string> env_base_url(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr || !is_valid_utf8(raw)) return std::nullopt;
  std::string_view value = trim_white_space(raw);
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace wq
