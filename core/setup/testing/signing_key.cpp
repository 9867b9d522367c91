/*
 * Drives the gpg command line through the shell to make a key in a temporary keyring, export its
 * public half and sign data with it. The gpg commands name that keyring with --homedir, which
 * keeps the key out of the user's own.
 */
#include "core/setup/testing/signing_key.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/process/find_executable.h"

namespace wq::testing {

namespace {

// The quotes keep spaces and shell characters literal; the path itself must not contain a single
// quote.
std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// A nonzero status marks the test as failed but doesn't stop it. The program's output is
// discarded, so the command is all the message shows.
void run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  if (status != 0) ADD_FAILURE() << "failed: " << command;
}

}  // namespace

SigningKey::SigningKey(const std::string& user_id) {
  // Found now, so that signing still works in a test that empties PATH.
  gpg_ = quoted(find_executable("gpg").value_or("gpg"));
  gpgconf_ = quoted(find_executable("gpgconf").value_or("gpgconf"));
  // gpg warns about a home folder that others can access.
  std::filesystem::permissions(home_.path(), std::filesystem::perms::owner_all);
  const std::string gpg =
      gpg_ + " --homedir " + quoted(home_.path()) + " --batch --pinentry-mode loopback --passphrase ''";
  run(gpg + " --quick-gen-key '" + user_id + "' ed25519 sign never");
  run(gpg + " --armor --output " + quoted(home_ / "public.asc") + " --export");
  public_block_ = read_file(home_ / "public.asc");
}

SigningKey::~SigningKey() {
  // gpg starts an agent for the keyring; it must not outlive the test.
  run(gpgconf_ + " --homedir " + quoted(home_.path()) + " --kill gpg-agent");
}

std::string SigningKey::sign(const std::string& data, bool armor) const {
  const auto input = home_ / "data";
  const auto output = home_ / "data.sig";
  write_file(input, data);
  // In batch mode gpg won't overwrite an existing output file, so a second signature from the same
  // key would fail without this.
  std::filesystem::remove(output);
  run(gpg_ + " --homedir " + quoted(home_.path()) + " --batch --pinentry-mode loopback --passphrase ''" +
      (armor ? " --armor" : "") + " --output " + quoted(output) + " --detach-sign " + quoted(input));
  return read_file(output);
}

}  // namespace wq::testing
