#pragma once
// Checking a file against a minisign signature (Ed25519, with or without
// the BLAKE2b-512 prehash) and a minisign public key, with libsodium. The
// signature's key id must be the key's, and its trusted comment must carry
// the key's global signature too, so a comment can't be swapped.

#include <string>
#include <string_view>

#include "core/base/error.h"

namespace wq {

// Accepts the text of a key file or of a signature file, or the Base64 of
// that text (the way update feeds and build settings carry them).
std::string minisign_text(std::string_view text_or_base64);

// Succeeds when `signature` (a .minisig file's text) signs `data` with the
// key of `public_key` (a .pub file's text). Fails with one sentence.
Result<void> verify_minisign(std::string_view public_key, std::string_view signature, std::string_view data);

}  // namespace wq
