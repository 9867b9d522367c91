/*
 * Reduces an http or https address to its origin: scheme, host, and the port unless it is the
 * scheme's default. The input is cleaned of stray whitespace and then cut from the left into
 * scheme, authority, host and port. Domain names are converted to ASCII through ICU, while
 * bracketed hosts are only checked for their characters and lowercased. A step that meets unusable
 * input returns nothing, so a result has passed them all.
 */
#include "desktop/config/avatar_origin.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/base/percent_decode.h"
#include "core/base/utf8.h"

namespace wq {
namespace {

// Domain to ASCII with UTS #46 processing, as the URL standard asks.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status),
      &uidna_close);
  if (U_FAILURE(status)) return std::nullopt;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  // Leaves room for an ASCII form longer than the input. If it still doesn't fit, ICU sets a
  // failure status and the domain is refused.
  std::string out(domain.size() * 4 + 64, '\0');
  int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                          out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // Errors about label lengths are not fatal for URLs; every other one is.
  uint32_t fatal = info.errors &
                   ~(UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                     UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4);
  if (U_FAILURE(status) || fatal != 0 || length <= 0) return std::nullopt;
  // Cuts off the zero filler behind the part ICU wrote.
  out.resize(static_cast<size_t>(length));
  return out;
}

bool forbidden_domain_char(char c) {
  static constexpr std::string_view forbidden = " #/:<>?@[\\]^|%";
  // Where char is signed, a byte from 0x80 up would be negative and pass for a control character
  // without this cast.
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F || forbidden.find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> http_origin(std::string_view input) {
  // The URL standard drops leading and trailing C0 controls and spaces, and
  // every tab and newline anywhere.
  std::string url;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') url += c;
  size_t begin = 0, end = url.size();
  while (begin < end && static_cast<unsigned char>(url[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(url[end - 1]) <= 0x20) --end;
  std::string_view rest(url.data() + begin, end - begin);

  size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(rest[0])))
    return std::nullopt;
  std::string scheme;
  for (char c : rest.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (scheme != "http" && scheme != "https") return std::nullopt;
  rest.remove_prefix(colon + 1);
  // Special schemes take any run of slashes and backslashes before the host.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  // The last "@" ends the user part, so an earlier one inside a password isn't taken for the start
  // of the host.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host_part = authority, port_part;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay with the host, which keeps the colons inside them from being read as the
    // port's separator.
    host_part = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_part = after.substr(1);
      has_port = true;
    }
  } else if (size_t port_colon = authority.find(':'); port_colon != std::string_view::npos) {
    host_part = authority.substr(0, port_colon);
    port_part = authority.substr(port_colon + 1);
    has_port = true;
  }
  if (host_part.empty()) return std::nullopt;

  std::string host;
  if (host_part.front() == '[') {
    for (char c : host_part) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != '[' && c != ']')
        return std::nullopt;
      host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  } else {
    // Decoding comes first, so the UTF-8 test, the conversion and the check for forbidden
    // characters all see the host as it really reads.
    std::string decoded = percent_decode(host_part);
    if (!is_valid_utf8(decoded)) return std::nullopt;
    auto ascii = domain_to_ascii(decoded);
    if (!ascii || ascii->empty()) return std::nullopt;
    if (std::any_of(ascii->begin(), ascii->end(), forbidden_domain_char)) return std::nullopt;
    host = *ascii;
  }

  std::string port;
  // A colon with nothing after it counts as no port.
  if (has_port && !port_part.empty()) {
    if (!std::all_of(port_part.begin(), port_part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    // Leading zeros go before the length is checked, so "000080" counts as 80; a port of zeros
    // only becomes "0".
    size_t digits = port_part.find_first_not_of('0');
    std::string_view trimmed = digits == std::string_view::npos ? "0" : port_part.substr(digits);
    // The length test runs first and lets at most five digits reach stoul, so the conversion can't
    // overflow; 65535 passes and 65536 doesn't.
    if (trimmed.size() > 5 || std::stoul(std::string(trimmed)) > 65535) return std::nullopt;
    port = std::string(trimmed);
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  }
  std::string origin = scheme + "://" + host;
  if (!port.empty()) origin += ":" + port;
  return origin;
}

}  // namespace wq
