#pragma once
// SHA-256 digests as the installers compare them: 64 lowercase hexadecimal
// characters, compared as exact text.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/base/error.h"

namespace wq {

// Each byte as two lowercase hexadecimal digits, in order.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// The digest text of a file's whole content; the I/O error when unreadable.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// A SHA-256 fed piece by piece while a download streams.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void add(std::span<const char> bytes);
  // The digest text; call once.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wq
