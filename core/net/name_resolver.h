#pragma once
// Looking up the addresses of a host name. The program asks the system's
// resolver; tests replace it so that a public-looking name can answer with
// any address without touching the machine's own name service.
//
// Thread-safe: each lookup calls a copy of the resolver in force, taken
// under a lock.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wq {

// One IPv4 or IPv6 address in network byte order (IPv4 uses the first four
// bytes).
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress v4_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // The numeric text forms "1.2.3.4" (strict: four parts 0 to 255, no
  // leading zeros) and IPv6 text without a zone; none for anything else.
  static std::optional<IpAddress> parse(const std::string& text);
  std::string text() const;
  bool operator==(const IpAddress&) const = default;
};

// Every address of the name, or none when the lookup fails.
using NameResolver = std::function<std::optional<std::vector<IpAddress>>(const std::string& host)>;

// Looks the name up with the resolver in force (the system's by default).
std::optional<std::vector<IpAddress>> resolve_name(const std::string& host);
// The system's resolver: every address of (host, port 443), IPv4 and IPv6.
std::optional<std::vector<IpAddress>> system_resolve(const std::string& host);
// Replaces the resolver (tests); an empty function restores the system's.
void set_name_resolver(NameResolver resolver);

}  // namespace wq
