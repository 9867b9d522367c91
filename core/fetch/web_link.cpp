/*
 * Checks a typed web link before anything connects to it. The link is cut into scheme, user
 * information, host, port and rest; the host is brought to one ASCII form and turned into
 * addresses, either read from the text or looked up, and each address must pass the caller's rule.
 * The link is then put together again around the normalized host, so the address used later names
 * the host that was judged. Looking up a name can block.
 */
#include "core/fetch/web_link.h"

#include <arpa/inet.h>
#include <idn2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

namespace wq {

namespace {

Error not_a_link() {
  return Error::not_public(std::string(kNotALink));
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from the second text
  // as the first one has. The casts matter because std::tolower isn't defined for negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// White space, control characters and backslashes have no place in an
// authority; invalid UTF-8 neither.
bool authority_has_bad_character(std::string_view authority) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(authority.data());
  const auto length = static_cast<std::int32_t>(authority.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    // Moves on by one whole character; a malformed sequence gives a negative value, which the next
    // line refuses.
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) return true;
    if (u_isUWhiteSpace(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '\\') return true;
  }
  return false;
}

// UTS #46 ToASCII without the STD3 rules; empty when it can't be converted.
std::string host_to_ascii(const std::string& host) {
  // The library allocates the result, so it is copied and then released with the library's own
  // function. The empty text returned on failure is refused by the caller's check for an empty
  // host.
  char* converted = nullptr;
  if (idn2_to_ascii_8z(host.c_str(), &converted, IDN2_NONTRANSITIONAL) != IDN2_OK) return {};
  std::string out(converted);
  idn2_free(converted);
  return out;
}

// "localhost." names the same host as "localhost"; without its dots the name can meet the
// comparisons with local names.
void drop_trailing_dots(std::string& host) {
  while (!host.empty() && host.back() == '.') host.pop_back();
}

// The port arrives with its colon, so sizes 2 to 6 mean one to five digits. A lone ":" is refused,
// and the later std::stoul always has digits to read and a number that fits.
bool valid_port_part(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':' || port.size() < 2 || port.size() > 6) return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_local_name(std::string_view host) {
  if (host == "localhost") return true;
  // Each suffix begins with a dot, so "printer.lan" is local while "mylan" isn't matched here.
  for (std::string_view suffix : {".localhost", ".local", ".internal", ".lan", ".home.arpa"})
    if (host.ends_with(suffix)) return true;
  return false;
}

// The address of a host written as a number in any form the system's
// resolver would read as one ("2130706433", "0x7f.1", "0177.0.0.1"), so that
// such a host is judged by the address it stands for.
std::optional<IpAddress> numeric_v4(const std::string& host) {
  in_addr raw{};
  if (inet_aton(host.c_str(), &raw) == 0) return std::nullopt;
  IpAddress address;
  // inet_aton stores the address in network order, so the bytes can be copied as they lie:
  // "2130706433" is 0x7F000001 and gives 127, 0, 0, 1.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&raw.s_addr);
  std::copy(bytes, bytes + 4, address.bytes.begin());
  return address;
}

}  // namespace

Error local_link_refused() {
  return Error::not_public(std::string(kLocalLinkRefused));
}

// The rule is a parameter so that callers can decide which addresses may be reached; the refusal
// of local names applies whatever the rule says.
Result<CheckedLink> check_link_addresses(std::string_view link, const AddressRule& allowed) {
  const auto separator = link.find("://");
  if (separator == std::string_view::npos) return fail(std::string(kNotALink));
  const std::string_view scheme = link.substr(0, separator);
  if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https"))
    return fail(Error::not_public(std::string(kWebLinksOnly)));

  const std::string_view after_scheme = link.substr(separator + 3);
  // Without a path, query or fragment the search finds nothing, and the authority is everything
  // after the scheme.
  const auto authority_end = std::min(after_scheme.find_first_of("/?#"), after_scheme.size());
  const std::string_view authority = after_scheme.substr(0, authority_end);
  const std::string_view rest = after_scheme.substr(authority_end);
  if (authority_has_bad_character(authority)) return fail(not_a_link());

  std::string_view user_info;  // with its at sign
  std::string_view host_and_port = authority;
  // The last at sign separates the host, so "a@b@host" has the user information "a@b@" and the
  // host "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    user_info = authority.substr(0, at + 1);
    host_and_port = authority.substr(at + 1);
  }

  std::string host;
  std::string_view port;
  std::optional<IpAddress> literal;
  const bool bracketed = host_and_port.starts_with('[');
  // An IPv6 address holds colons itself, so the port is looked for after the closing bracket:
  // "[::1]:8080" gives the host "::1" and the port ":8080". Nothing but an IPv6 address is
  // accepted between the brackets.
  if (bracketed) {
    const auto close = host_and_port.find(']');
    if (close == std::string_view::npos) return fail(not_a_link());
    host = ascii_lower(host_and_port.substr(1, close - 1));
    port = host_and_port.substr(close + 1);
    drop_trailing_dots(host);
    literal = IpAddress::parse(host);
    if (!literal || !literal->v6) return fail(not_a_link());
  } else {
    const auto colon = std::min(host_and_port.find(':'), host_and_port.size());
    port = host_and_port.substr(colon);
    std::string typed(host_and_port.substr(0, colon));
    drop_trailing_dots(typed);
    host = host_to_ascii(typed);
    // Dots are dropped a second time because the conversion can create them: the ideographic full
    // stop U+3002 is mapped to an ordinary dot.
    drop_trailing_dots(host);
    // Checked on the converted name, since the conversion runs without the STD3 rules and may
    // leave other ASCII characters in. An empty name passes this test and is refused just below.
    const bool allowed = std::all_of(host.begin(), host.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
             c == '.' || c == '_';
    });
    if (!allowed) return fail(not_a_link());
    host = ascii_lower(host);
  }
  if (!valid_port_part(port) || host.empty()) return fail(not_a_link());

  if (!bracketed) {
    // Local names are refused by name, before a lookup could answer for them.
    if (is_local_name(host)) return fail(local_link_refused());
    literal = IpAddress::parse(host);
    // The strict parser goes first, and the looser number forms are tried only when it finds
    // nothing. A host that is neither is looked up as a name.
    if (!literal) literal = numeric_v4(host);
  }
  CheckedLink checked;
  if (literal) {
    if (!allowed(*literal)) return fail(local_link_refused());
    checked.addresses = {*literal};
  } else {
    auto addresses = resolve_name(host);
    // A name that can't be looked up is never let through unexamined: a
    // dotless one is a local name, a dotted one may answer differently later.
    if (!addresses || addresses->empty()) {
      if (host.find('.') == std::string::npos) return fail(local_link_refused());
      return fail(std::string(kHostNotFound));
    }
    // One refused address refuses the whole link, because a later connection could pick any of
    // those the name stands for.
    for (const IpAddress& address : *addresses)
      if (!allowed(address)) return fail(local_link_refused());
    checked.addresses = std::move(*addresses);
  }

  checked.url = std::string(scheme);
  checked.url += "://";
  checked.url += user_info;
  checked.url += bracketed ? "[" + host + "]" : host;
  checked.url += port;
  checked.url += rest;
  // The numeric port is for connecting, so a missing one is filled in by scheme; the link's text
  // keeps no port in that case.
  checked.port = port.empty() ? (equals_ignoring_case(scheme, "https") ? 443 : 80)
                              : static_cast<uint32_t>(std::stoul(std::string(port.substr(1))));
  // Moved last, since the link's text above is built from it.
  checked.host = std::move(host);
  return checked;
}

// Hands back the rewritten link alone. The examined addresses are dropped, so a caller that wants
// to connect to exactly those needs the other function.
Result<std::string> check_web_link(std::string_view link) {
  auto checked = check_link_addresses(link, is_public_address);
  if (!checked) return fail(std::move(checked.error()));
  return std::move(checked->url);
}

}  // namespace wq
