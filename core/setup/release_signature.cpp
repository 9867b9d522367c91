/*
 * Looks up one file name's digest in a checksum list, but only once the list's detached signature
 * has held against a single key. Each call builds its own librnp keyring from the key text, checks
 * the signature over the raw bytes, and only then reads the list as UTF-8 text, line by line. The
 * context put on a failure separates a signature that couldn't be read from one that was read and
 * didn't hold, and unchecked_sentence picks out the second kind by that context. The fingerprint
 * reader shares the keyring step.
 */
#include "core/setup/release_signature.h"

#include <fcntl.h>
#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/base/unique_fd.h"
#include "core/base/utf8.h"

namespace wq {

namespace {

Error rnp_error(rnp_result_t code) {
  return Error(rnp_result_to_string(code));
}

// Frees one librnp handle of any kind when dropped.
template <typename Handle, rnp_result_t (*destroy)(Handle)>
class RnpHandle {
 public:
  RnpHandle() = default;
  // Copies are off because two owners would destroy the same handle twice.
  RnpHandle(const RnpHandle&) = delete;
  RnpHandle& operator=(const RnpHandle&) = delete;
  ~RnpHandle() {
    if (handle_) destroy(handle_);
  }
  // For librnp's create calls to fill. Use it on an empty holder only: a second fill overwrites
  // the first handle without destroying it.
  Handle* out() { return &handle_; }
  Handle get() const { return handle_; }

 private:
  Handle handle_ = nullptr;
};

using Ffi = RnpHandle<rnp_ffi_t, rnp_ffi_destroy>;
using Input = RnpHandle<rnp_input_t, rnp_input_destroy>;
using Verify = RnpHandle<rnp_op_verify_t, rnp_op_verify_destroy>;
using Key = RnpHandle<rnp_key_handle_t, rnp_key_handle_destroy>;

// The last argument, false, tells librnp not to copy, so the buffer behind `bytes` must outlive
// the input.
Result<void> memory_input(Input& input, std::string_view bytes) {
  // librnp refuses a memory input of length 0, and an empty checksum list
  // must still have its signature checked: it reads as an empty stream.
  const rnp_result_t code =
      bytes.empty() ? rnp_input_from_callback(
                          input.out(),
                          [](void*, void*, std::size_t, std::size_t* read) {
                            *read = 0;
                            // True with zero bytes read means the end of the stream; false would
                            // report a read error.
                            return true;
                          },
                          nullptr, nullptr)
                    : rnp_input_from_memory(input.out(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size(), false);
  if (code != RNP_SUCCESS) return fail(rnp_error(code));
  return {};
}

// Failures of reading the signature's own packets, as opposed to a
// signature that was read and does not hold.
bool is_read_failure(rnp_result_t code) {
  return code == RNP_ERROR_BAD_FORMAT || code == RNP_ERROR_READ || code == RNP_ERROR_NOT_ENOUGH_DATA ||
         code == RNP_ERROR_NOT_SUPPORTED || code == RNP_ERROR_EOF;
}

Error unread_signature(Error cause) {
  return std::move(cause).context("read yt-dlp's checksum signature");
}

// This context has to stay the outermost one. unchecked_sentence compares only the last context,
// so wrapping the error again would hide it from that test.
Error unchecked(Error cause) {
  return std::move(cause).context(kYtDlpUncheckedMessage);
}

// Decodes one code point at `at` of valid UTF-8 and advances past it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  // Does no bounds or continuation checks: the caller must have validated the whole text first.
  // Cutting lines at '\n' and '\r' keeps that true, since neither byte occurs inside a longer
  // sequence.
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte gives the length, and each further byte adds six bits. For C2 A0 the length is
  // 2, the lead leaves 2, and 2 * 64 + 0x20 = 0xA0, the no-break space.
  const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
  char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
  for (int i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
  at += length;
  return value;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The digest of a "digest  *name" line when its name is `name`.
std::optional<std::string> entry_digest(std::string_view line, std::string_view name) {
  // The first space of any Unicode kind ends the digest, and that one split decides the line.
  // "AB12  *yt-dlp" gives start 4 and at 5; the rest, " *yt-dlp", loses its space and star, and
  // the answer is "ab12".
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = at;
    if (!is_unicode_space(next_code_point(line, at))) continue;
    std::string digest(line.substr(0, start));
    std::string_view rest = line.substr(at);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '*')) rest.remove_prefix(1);
    // An exact comparison, so "yt-dlp_linux" or a trailing space is no match for "yt-dlp".
    if (rest != name) return std::nullopt;
    for (char& c : digest)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return digest;
  }
  // Without a space there is no name part, so the line is no entry.
  return std::nullopt;
}

// A keyring holding the release key alone.
Result<void> import_release_key(Ffi& ffi, std::string_view release_key) {
  if (rnp_result_t code = rnp_ffi_create(ffi.out(), "GPG", "GPG"); code != RNP_SUCCESS)
    return fail(rnp_error(code));
  // librnp writes its own diagnostics to standard error; the answer already
  // says what went wrong.
  UniqueFd null_device(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null_device) rnp_ffi_set_log_fd(ffi.get(), null_device.get());
  Input key_input;
  if (auto made = memory_input(key_input, release_key); !made) return made;
  if (rnp_result_t code = rnp_import_keys(ffi.get(), key_input.get(), RNP_LOAD_SAVE_PUBLIC_KEYS, nullptr);
      code != RNP_SUCCESS)
    return fail(rnp_error(code));
  return {};
}

Result<void> check_signature(std::string_view list, std::string_view signature,
                             std::string_view release_key) {
  // Declared first so that it is destroyed last, after the inputs, the verify operation and the
  // signer's handle that were made with it.
  Ffi ffi;
  if (auto imported = import_release_key(ffi, release_key); !imported) return imported;

  // The release publishes a binary signature; librnp would also take an
  // armoured one, so that is refused here. A binary packet's first byte
  // always has its top bit set.
  if (signature.empty() || (static_cast<unsigned char>(signature.front()) & 0x80) == 0)
    return fail(unread_signature(Error("not a binary OpenPGP signature")));

  Input data_input;
  Input signature_input;
  if (auto made = memory_input(data_input, list); !made) return made;
  if (auto made = memory_input(signature_input, signature); !made) return made;
  Verify verify;
  if (rnp_result_t code =
          rnp_op_verify_detached_create(verify.out(), ffi.get(), data_input.get(), signature_input.get());
      code != RNP_SUCCESS)
    return fail(unread_signature(rnp_error(code)));
  // The result is kept, not acted on yet: whether it means unreadable or not holding depends on
  // how many signatures were found.
  const rnp_result_t executed = rnp_op_verify_execute(verify.get());

  std::size_t count = 0;
  rnp_op_verify_get_signature_count(verify.get(), &count);
  // Finding no signature fails even if the run reported success; a code that isn't a read failure
  // is then replaced by a bad-format one.
  if (count == 0)
    return fail(unread_signature(
        rnp_error(is_read_failure(executed) ? executed : rnp_result_t{RNP_ERROR_BAD_FORMAT})));
  // Only signature 0 is judged below, so a second one would go unexamined.
  if (count != 1) return fail(unread_signature(Error("more than one signature")));
  if (executed != RNP_SUCCESS && is_read_failure(executed))
    return fail(unread_signature(rnp_error(executed)));

  // Points into the verify operation, which owns it; it is not freed here.
  rnp_op_verify_signature_t found = nullptr;
  if (rnp_result_t code = rnp_op_verify_get_signature_at(verify.get(), 0, &found); code != RNP_SUCCESS)
    return fail(unchecked(rnp_error(code)));
  if (rnp_result_t status = rnp_op_verify_signature_get_status(found); status != RNP_SUCCESS)
    return fail(unchecked(rnp_error(status)));
  // The signature's own status was good, but the run as a whole must have succeeded too.
  if (executed != RNP_SUCCESS) return fail(unchecked(rnp_error(executed)));
  // Only the release key was imported, so a verified signature names it (or
  // one of its subkeys); asking for the signer makes that explicit.
  Key signer;
  if (rnp_op_verify_signature_get_key(found, signer.out()) != RNP_SUCCESS || !signer.get())
    return fail(unchecked(Error("the signature was made by another key")));
  return {};
}

// Frees a string librnp allocated.
struct RnpString {
  char* text = nullptr;
  ~RnpString() { rnp_buffer_destroy(text); }
};

}  // namespace

std::optional<std::string> unchecked_sentence(const Error& error) {
  // The emptiness test comes first because back() needs an element.
  if (error.contexts().empty() || error.contexts().back() != kYtDlpUncheckedMessage) return std::nullopt;
  std::fprintf(stderr, "%s\n", error.text().c_str());
  return std::string(kYtDlpUncheckedMessage);
}

Result<std::string> release_key_fingerprint(std::string_view release_key) {
  Ffi ffi;
  if (auto imported = import_release_key(ffi, release_key); !imported)
    return fail(std::move(imported.error()).context("read the release key"));
  using Iterator = RnpHandle<rnp_identifier_iterator_t, rnp_identifier_iterator_destroy>;
  Iterator keys;
  if (rnp_result_t code = rnp_identifier_iterator_create(ffi.get(), keys.out(), "fingerprint");
      code != RNP_SUCCESS)
    return fail(rnp_error(code));
  // The walk can end with a null string as well as with an error code, so both are tested.
  for (const char* fingerprint = nullptr;
       rnp_identifier_iterator_next(keys.get(), &fingerprint) == RNP_SUCCESS && fingerprint;) {
    Key key;
    bool primary = false;
    // The keyring lists subkeys as well; those are skipped, so the answer is the first primary
    // key's fingerprint.
    if (rnp_locate_key(ffi.get(), "fingerprint", fingerprint, key.out()) != RNP_SUCCESS || !key.get() ||
        rnp_key_is_primary(key.get(), &primary) != RNP_SUCCESS || !primary)
      continue;
    RnpString text;
    if (rnp_result_t code = rnp_key_get_fprint(key.get(), &text.text); code != RNP_SUCCESS)
      return fail(rnp_error(code));
    return std::string(text.text);
  }
  return fail("the release key block holds no key");
}

Result<std::string> verify_ytdlp_signature(std::string_view list, std::string_view signature,
                                           std::string_view name, std::string_view release_key) {
  // Nothing in the list is interpreted until its signature has held.
  if (auto checked = check_signature(list, signature, release_key); !checked)
    return fail(std::move(checked.error()));
  // entry_digest decodes without checks of its own and relies on this one.
  if (!is_valid_utf8(list)) return fail("the checksum list is not valid UTF-8");
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // On a last line without a newline `end` is npos: substr then takes all that remains, and
    // `rest` becomes empty, which ends the loop.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto digest = entry_digest(line, name)) return *digest;
  }
  // Carries no unchecked context, so unchecked_sentence answers nothing for a missing entry.
  return fail("yt-dlp's checksum list has no entry for " + std::string(name));
}

}  // namespace wq
