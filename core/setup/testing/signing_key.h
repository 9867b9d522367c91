#pragma once
// A throwaway OpenPGP signing key made with gpg for one test: its armoured
// public block, and detached signatures of files, as a project's release
// would publish them.

#include <filesystem>
#include <string>

#include "core/testing/scoped_env.h"

namespace wq::testing {

class SigningKey {
 public:
  // Makes an Ed25519 key in a keyring of its own; fails the test when gpg fails.
  explicit SigningKey(const std::string& user_id = "Test Release <release@example.invalid>");
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  const std::string& public_block() const { return public_block_; }
  // A binary detached signature of `data` (armoured with `armor`).
  std::string sign(const std::string& data, bool armor = false) const;

 private:
  TempDir home_;
  std::string public_block_;
  std::string gpg_;
  std::string gpgconf_;
};

}  // namespace wq::testing
