/*
 * Checks downloaded data against a minisign signature and public key. Both texts are split into
 * lines and their Base64 lines decoded into an algorithm mark, a key id and the key or signature
 * bytes. verify_minisign then goes from cheap to costly: layout, key id, the data's signature, and
 * last the signature over the trusted comment. It succeeds only when all of them pass.
 * minisign_text runs beforehand, for callers whose text may be wrapped in Base64.
 */
#include "desktop/updater/minisign.h"

#include <sodium.h>

#include <array>
#include <optional>
#include <vector>

#include "core/base/white_space.h"

namespace wq {

namespace {

// Sizes of the two leading fields. A decoded key is 2 + 8 + 32 = 42 bytes and a decoded signature
// 2 + 8 + 64 = 74.
constexpr std::size_t kAlgorithm = 2;
constexpr std::size_t kKeyId = 8;

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  // Base64 yields at most 3 bytes for 4 characters, so a buffer as long as the text is large
  // enough; it is cut to the real length afterwards.
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  // Spaces and line ends are ignored. With no end pointer passed, libsodium fails on leftover
  // characters instead of stopping quietly in front of them.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \r\n\t", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The lines of a key or signature file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", with
  // no empty line for the final line end.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Error unreadable(std::string_view what) {
  return Error("The update's signature couldn't be checked.").context(std::string(what));
}

}  // namespace

std::string minisign_text(std::string_view text_or_base64) {
  const std::string_view trimmed = trim_ascii_space(text_or_base64);
  // Plain text is recognised by its first words. Anything else is tried as Base64, and if that
  // fails it is returned trimmed, leaving verify_minisign to report what is wrong.
  if (trimmed.starts_with("untrusted comment:")) return std::string(trimmed);
  const auto bytes = from_base64(trimmed);
  if (!bytes) return std::string(trimmed);
  return std::string(bytes->begin(), bytes->end());
}

Result<void> verify_minisign(std::string_view public_key, std::string_view signature, std::string_view data) {
  // sodium_init returns 1 when the library was already started, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return fail(unreadable("libsodium did not start"));
  // The key: "Ed", its id and the 32-byte Ed25519 key, on the line after the comment.
  const auto key_lines = lines_of(public_key);
  if (key_lines.size() < 2) return fail(unreadable("the public key has no key line"));
  const auto key = from_base64(key_lines[1]);
  // The size is tested before the first bytes are read, and it also guarantees that the pointers
  // taken below stay inside the buffer.
  if (!key || key->size() != kAlgorithm + kKeyId + crypto_sign_PUBLICKEYBYTES || (*key)[0] != 'E' ||
      (*key)[1] != 'd')
    return fail(unreadable("the public key is not a minisign Ed25519 key"));
  const unsigned char* key_id = key->data() + kAlgorithm;
  const unsigned char* key_bytes = key_id + kKeyId;

  // The signature: the signature line, the trusted comment and its global signature.
  const auto lines = lines_of(signature);
  if (lines.size() < 4) return fail(unreadable("the signature is cut short"));
  const auto sig = from_base64(lines[1]);
  if (!sig || sig->size() != kAlgorithm + kKeyId + crypto_sign_BYTES || (*sig)[0] != 'E')
    return fail(unreadable("the signature is not a minisign signature"));
  // "ED" marks a signature over the data's BLAKE2b hash, "Ed" one over the data itself.
  const bool prehashed = (*sig)[1] == 'D';
  if (!prehashed && (*sig)[1] != 'd') return fail(unreadable("the signature's algorithm is unknown"));
  // Compared before any signature check, so that a different key gets its own message and isn't
  // reported as changed data.
  if (sodium_memcmp(sig->data() + kAlgorithm, key_id, kKeyId) != 0)
    return fail(Error("The update is signed with another key than this copy of Wrenquill trusts."));
  const unsigned char* sig_bytes = sig->data() + kAlgorithm + kKeyId;

  bool valid = false;
  if (prehashed) {
    // The signature covers the full 64-byte unkeyed digest, so a shorter digest would not verify.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    valid = crypto_sign_verify_detached(sig_bytes, digest.data(), digest.size(), key_bytes) == 0;
  } else {
    valid = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()),
                                        data.size(), key_bytes) == 0;
  }
  if (!valid) return fail(Error("The update doesn't match its signature, so it was not installed."));

  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!lines[2].starts_with(kTrusted)) return fail(unreadable("the signature has no trusted comment"));
  const std::string_view comment = lines[2].substr(kTrusted.size());
  const auto global = from_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return fail(unreadable("the comment's signature is unreadable"));
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // "trusted comment: " prefix. That ties the comment to this very signature, so one taken from
  // another signature fails.
  std::vector<unsigned char> signed_comment(sig_bytes, sig_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key_bytes) !=
      0)
    return fail(Error("The update's signature comment was changed, so it was not installed."));
  return {};
}

}  // namespace wq
