#pragma once
// The check every link passes before the program or yt-dlp follows it: only
// http and https links to public hosts on the web pass, so that nothing can
// make the program reach this computer or the local network. A host name is
// looked up and every address it gives must be public.
//
// `check_web_link` may look a name up: it blocks, so callers run it on a
// worker thread or the blocking pool, never on the window thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/net/name_resolver.h"
#include "core/net/public_address.h"

namespace wq {

inline constexpr std::string_view kNotALink = "That isn't a link.";
inline constexpr std::string_view kWebLinksOnly = "Wrenquill only follows web links (https://\u2026).";
// A name that can't be looked up now: worth trying again later, so it is a
// plain failure, not a refusal.
inline constexpr std::string_view kHostNotFound =
    "Couldn't find that site. Check the link and your internet connection.";

// The refusal of a link to this computer or the local network.
Error local_link_refused();

// The link in normalized form (scheme as typed, host lowercased in its ASCII
// form without trailing dots, the rest unchanged), or one sentence. Every
// refusal but "no ://" and a failed lookup is of kind not_public.
Result<std::string> check_web_link(std::string_view link);

// Which addresses a connection may go to.
using AddressRule = std::function<bool(const IpAddress&)>;

// A link that passed the check, with what a connection is pinned to.
struct CheckedLink {
  std::string url;    // normalized as `check_web_link` answers it
  std::string host;   // lower-case ASCII; an IPv6 address without brackets
  uint32_t port = 0;  // the link's own, else the scheme's
  // The address a numeric host stands for, or every address the lookup gave.
  std::vector<IpAddress> addresses;
};

// The check of `check_web_link` with the addresses judged by `allowed`
// instead of `is_public_address` (local names are refused all the same).
// The name is looked up once: a connection made to the addresses answered
// cannot meet a name that answers differently by then.
Result<CheckedLink> check_link_addresses(std::string_view link, const AddressRule& allowed);

}  // namespace wq
