/*
 * Hashes bytes with OpenSSL and spells the result as lowercase hexadecimal. A stream is started by
 * its constructor, fed through add and closed by finish_hex; the file function drives that same
 * stream in 64 KiB reads, so files and downloads give digests of the same form.
 */
#include "core/setup/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/base/file_ops.h"
#include "core/base/unique_fd.h"

namespace wq {

struct Sha256Stream::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::span<const char> bytes) {
  EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string Sha256Stream::finish_hex() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  // This ends the context, so no add may follow it.
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  return hex_lower(std::span(digest.data(), length));
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    // The high half goes first: 0xa5 gives index 10, "a", then index 5, "5".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return fail(system_error(errno));
  Sha256Stream digest;
  std::vector<char> buffer(65536);
  while (true) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal took nothing from the file, so repeating it neither loses nor
    // doubles bytes.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_error(errno));
    if (got == 0) break;
    digest.add(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  return digest.finish_hex();
}

}  // namespace wq
