#include "core/net/public_address.h"

#include <algorithm>
#include <array>

namespace wq {

namespace {

// No refused range needs the fourth byte (255.255.255.255 lies in 240.0.0.0/4).
bool v4_is_public(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  if (a == 0 || a == 10 || a == 127) return false;
  if (a == 100 && b >= 64 && b <= 127) return false;
  if (a == 169 && b == 254) return false;
  if (a == 172 && b >= 16 && b <= 31) return false;
  if (a == 192 && b == 0 && c == 2) return false;
  if (a == 192 && b == 168) return false;
  if (a == 198 && (b & 0xfe) == 18) return false;  // 198.18.0.0/15, benchmarking
  if (a == 198 && b == 51 && c == 100) return false;
  if (a == 203 && b == 0 && c == 113) return false;
  // 224.0.0.0/4 multicast (answered by whoever listens on the network),
  // 240.0.0.0/4 reserved, and the broadcast address.
  if (a >= 224) return false;
  return true;
}

}  // namespace

bool is_public_address(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!address.v6) return v4_is_public(b[0], b[1], b[2]);
  auto zero_through = [&](std::size_t end) {
    return std::all_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(end),
                       [](auto x) { return x == 0; });
  };
  // IPv4-mapped ::ffff:a.b.c.d
  if (zero_through(10) && b[10] == 0xff && b[11] == 0xff) return v4_is_public(b[12], b[13], b[14]);
  // NAT64 64:ff9b::/96
  const std::array<std::uint8_t, 12> nat64{0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::equal(nat64.begin(), nat64.end(), b.begin())) return v4_is_public(b[12], b[13], b[14]);
  const bool unspecified = zero_through(16);
  const bool loopback = zero_through(15) && b[15] == 1;
  // IPv4-compatible ::a.b.c.d
  if (zero_through(12) && !unspecified && !loopback) return v4_is_public(b[12], b[13], b[14]);
  // 6to4 2002::/16 carries an IPv4 address in bits 16 to 47.
  if (b[0] == 0x20 && b[1] == 0x02 && !v4_is_public(b[2], b[3], b[4])) return false;
  if (loopback || unspecified) return false;
  // Only 2000::/3 is given out for the internet; the rest is reserved,
  // local (fc00::/7, fe80::/10) or multicast (ff00::/8).
  if ((b[0] & 0xe0) != 0x20) return false;
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8)
    return false;  // 2001:db8::/32, documentation
  return true;
}

}  // namespace wq
