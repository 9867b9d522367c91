#pragma once
// Which addresses lie on the public internet: the rule that keeps links and
// redirects away from this computer and the local network.

#include <string_view>

#include "core/net/name_resolver.h"

namespace wq {

inline constexpr std::string_view kLocalLinkRefused =
    "Wrenquill doesn't follow links to this computer or the local network.";

// Whether the address is on the public internet (not private, loopback,
// link-local, shared, documentation, benchmarking, multicast, reserved or
// "this network"; of IPv6 only 2000::/3 is); IPv4 carried inside IPv6
// (mapped, NAT64, compatible, 6to4) is judged by its IPv4 address.
bool is_public_address(const IpAddress& address);

}  // namespace wq
