/*
 * Turns host names into addresses, and addresses into text and back. A lookup goes through one
 * process-wide resolver slot guarded by a mutex; while the slot is empty, the system's getaddrinfo
 * answers. Address bytes are kept in network order throughout, so they're copied as they are
 * between the socket structures, inet_pton, inet_ntop and IpAddress.
 */
#include "core/net/name_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

namespace wq {

namespace {

std::mutex& resolver_mutex() {
  static std::mutex mutex;
  return mutex;
}

NameResolver& current_resolver() {
  static NameResolver resolver;
  return resolver;
}

std::optional<IpAddress> parse_strict_v4(const std::string& text) {
  IpAddress address;
  std::size_t position = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (position >= text.size() || text[position] != '.') return std::nullopt;
      ++position;
    }
    const std::size_t start = position;
    unsigned value = 0;
    // At most three digits are taken, so the value stays at or below 999; a fourth digit then
    // fails the check for a dot or for the end.
    while (position < text.size() && text[position] >= '0' && text[position] <= '9' && position - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[position] - '0');
      ++position;
    }
    const std::size_t digits = position - start;
    // "0" passes but "010" doesn't, since some readers take a leading zero as octal and would see
    // 8.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    address.bytes[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
  }
  if (position != text.size()) return std::nullopt;
  return address;
}

}  // namespace

IpAddress IpAddress::v4_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress address;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  return address;
}

std::optional<IpAddress> IpAddress::parse(const std::string& text) {
  if (auto v4 = parse_strict_v4(text)) return v4;
  // IpAddress has no field for a zone such as the one in "fe80::1%eth0".
  if (text.find('%') != std::string::npos) return std::nullopt;
  in6_addr raw{};
  if (inet_pton(AF_INET6, text.c_str(), &raw) != 1) return std::nullopt;
  IpAddress address;
  address.v6 = true;
  std::memcpy(address.bytes.data(), &raw, 16);
  return address;
}

std::string IpAddress::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
  return buffer;
}

std::optional<std::vector<IpAddress>> system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), "443", &hints, &found) != 0) return std::nullopt;
  std::vector<IpAddress> addresses;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    IpAddress address;
    if (entry->ai_family == AF_INET) {
      std::memcpy(address.bytes.data(), &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
    } else if (entry->ai_family == AF_INET6) {
      address.v6 = true;
      std::memcpy(address.bytes.data(), &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return addresses;
}

std::optional<std::vector<IpAddress>> resolve_name(const std::string& host) {
  NameResolver resolver;
  {
    std::lock_guard lock(resolver_mutex());
    // The copy is called after the lock is released, so a slow lookup holds up neither other
    // lookups nor a change of resolver.
    resolver = current_resolver();
  }
  return resolver ? resolver(host) : system_resolve(host);
}

void set_name_resolver(NameResolver resolver) {
  std::lock_guard lock(resolver_mutex());
  current_resolver() = std::move(resolver);
}

}  // namespace wq
