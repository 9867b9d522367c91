#pragma once
// The origin of the cast-picture host named by WRENQUILL_AVATAR_URL, which the
// page's content security policy must let pictures load from.

#include <optional>
#include <string>
#include <string_view>

namespace wq {

// The ASCII origin ("https://host[:port]") of an absolute http or https
// address, the port only when it is not the scheme's default; nothing for any
// other scheme or for text that is no address.
std::optional<std::string> http_origin(std::string_view url);

}  // namespace wq
