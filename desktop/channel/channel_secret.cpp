/*
 * Makes the random hex secrets and tokens of a run, compares them, and carries them to a page by a
 * script, by the fragment of an address, or by a file only its owner can read. PageTokens keeps
 * the issued tokens in a list under one lock, and take() finds a match with same_secret and
 * strikes it out. ChannelFile owns its file on disk and unlinks it at the latest when it is
 * destroyed.
 */
#include "desktop/channel/channel_secret.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/base/file_ops.h"
#include "core/base/random_hex.h"

namespace wq {

namespace fs = std::filesystem;

Result<std::string> new_channel_secret() {
  return with_context(random_hex(32), "make the channel's secret");
}

bool same_secret(std::string_view expected, std::string_view given) {
  // An empty expected value matches nothing, so an unset secret is never met by an empty offer.
  if (expected.empty() || expected.size() != given.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return difference == 0;
}

std::string channel_page_script(const std::string& page_origin, const std::string& origin,
                                const std::string& secret, const std::string& view) {
  nlohmann::ordered_json channel = {{"channel", origin}, {"secret", secret}};
  if (!view.empty()) channel["view"] = view;
  return "if (location.origin === " + nlohmann::json(page_origin).dump() +
         ") window.__WRENQUILL__ = Object.freeze(" + channel.dump() + ");";
}

Result<std::string> PageTokens::issue() {
  auto token = random_hex(32);
  if (!token) return fail(std::move(token.error()).context("make a token for the page"));
  std::lock_guard lock(mutex_);
  tokens_.push_back(*token);
  return *token;
}

bool PageTokens::take(std::string_view given) {
  std::lock_guard lock(mutex_);
  for (auto it = tokens_.begin(); it != tokens_.end(); ++it) {
    if (same_secret(*it, given)) {
      // Erased under the same lock that found it, so two threads offering one token can't both
      // succeed.
      tokens_.erase(it);
      return true;
    }
  }
  return false;
}

std::string page_address_with_token(const std::string& page_origin, const std::string& channel_origin,
                                    const std::string& token) {
  std::string channel;
  for (char c : channel_origin) {
    if (c == ':')
      channel += "%3A";
    else if (c == '/')
      channel += "%2F";
    else
      channel += c;
  }
  return page_origin + "/#channel=" + channel + "&token=" + token;
}

Result<ChannelFile> ChannelFile::write(std::filesystem::path path, const std::string& origin,
                                       const std::string& secret, const std::string& page_origin) {
  nlohmann::json channel = {{"channel", origin}, {"secret", secret}};
  if (!page_origin.empty()) channel["page"] = page_origin;
  std::string text = channel.dump();
  auto written = write_file_whole(real_file_ops(), path, text, {.temporary = {}, .owner_only = true});
  // The cleanup's own result is dropped, so that the caller gets the error of the write.
  if (!written) {
    (void)real_file_ops().remove_file(fs::path(path) += ".part");
    return fail(std::move(written.error()).context("write " + home_relative(path.string())));
  }
  return ChannelFile(std::move(path));
}

void ChannelFile::remove() {
  // An empty path means already removed or moved to another owner, so the destructor after
  // remove() does nothing.
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

ChannelFile::~ChannelFile() {
  remove();
}

}  // namespace wq
