#pragma once
// yt-dlp's release is accepted only when its checksum list, SHA2-256SUMS,
// carries a valid detached OpenPGP signature by the project's release key,
// and the executable's digest equals the list's entry for it.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace wq {

inline constexpr const char* kYtDlpUncheckedMessage =
    "The video downloader couldn't be checked, so it wasn't installed. Try again later.";

// Checks `signature` (binary OpenPGP, one detached signature; an armoured
// one is refused) over the exact bytes of `list` with `release_key` (an
// armoured public key block) alone, then answers the digest text the list
// gives for `name` (the first line whose name equals it exactly; a leading
// "*" binary marker and spaces are allowed). The key is read on every call.
Result<std::string> verify_ytdlp_signature(std::string_view list, std::string_view signature,
                                           std::string_view name, std::string_view release_key);

// A release whose signature doesn't hold is said to the user in the unchecked
// sentence alone: the error's text would run on past it with the verifier's
// own words ("…Try again later.: Invalid signature"), which go to standard
// error instead. Nothing for any other error.
std::optional<std::string> unchecked_sentence(const Error& error);

// The fingerprint of the primary key in an armoured public key block, as 40
// uppercase hexadecimal digits; fails when the block can't be read or holds
// no key.
Result<std::string> release_key_fingerprint(std::string_view release_key);

}  // namespace wq
