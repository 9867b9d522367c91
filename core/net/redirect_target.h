#pragma once
// Where a redirect leads: its Location header read against the address that
// answered it, the way a browser reads a relative link.

#include <optional>
#include <string>
#include <string_view>

namespace wq {

// The absolute address `location` names from `from` ("/b.png" and "b.png"
// on the same host, "//other.example/c" on the same scheme, an absolute one
// as it stands); none when either can't be read as an http or https address.
std::optional<std::string> redirect_target(std::string_view from, std::string_view location);

}  // namespace wq
