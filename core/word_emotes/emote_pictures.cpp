/*
 * Turns an emote's address into picture bytes, from disk when a kept file exists and over the
 * network otherwise. A fetch checks the address against the hosts, hashes it into a key, looks for
 * that key under the known extensions, and only on a miss downloads, sniffs and writes. The order
 * matters: neither disk nor network is touched before the host check, and nothing is written until
 * the first bytes pass as an image.
 */
#include "core/word_emotes/emote_pictures.h"

#include <array>
#include <atomic>
#include <fstream>
#include <iterator>

#include "core/base/file_ops.h"
#include "core/base/random_hex.h"
#include "core/fetch/pinned_request.h"
#include "core/net/client_request.h"
#include "core/net/endpoints.h"
#include "core/setup/digest.h"
#include "core/store/paths.h"
#include "core/vod_library/thumbnails.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// The order here is also the order the cache is searched in, so a key kept as both png and gif is
// answered from the png.
constexpr std::array<std::string_view, 4> kKinds = {"jpg", "png", "webp", "gif"};

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

Result<std::string> download(HttpAgent& agent, std::string_view url, std::chrono::milliseconds answer_limit) {
  // This flag stays false, so nothing here cancels a request once it has started; it ends by
  // finishing, failing or reaching a limit.
  const std::atomic<bool> never{false};
  auto response = start_pinned_get(agent, url, never, answer_limit);
  if (!response) return fail(std::move(response.error()));
  return read_limited(response->body, kMaxEmotePictureBytes, url);
}

// Kept under a temporary name of its own, then moved into place whole; the
// temporary file goes when that fails.
Result<void> keep_picture(const fs::path& root, const std::string& key, std::string_view kind,
                          std::string_view bytes) {
  if (auto made = real_file_ops().create_directories(emotes_dir(root)); !made) return made;
  auto unique = random_hex(8);
  if (!unique) return fail(std::move(unique.error()));
  // The random part gives callers keeping the same key at once separate files. ".part" is not
  // among the extensions the cache lookup tries, so a leftover is not taken for a picture.
  const fs::path temporary = emote_picture_path(root, key + "-" + *unique + ".part");
  const fs::path file = emote_picture_path(root, key + "." + std::string(kind));
  auto kept = write_file_whole(real_file_ops(), file, bytes, {.temporary = temporary});
  // The caller gets the write's own error, so the result of this cleanup is dropped.
  if (!kept) (void)real_file_ops().remove_file(temporary);
  return kept;
}

}  // namespace

std::vector<std::string> emote_image_hosts() {
  const Endpoints hosts = endpoints();
  return {hosts.twitch_emotes, hosts.seventv_emotes, hosts.bttv_emotes,
          hosts.ffz_emotes,    hosts.kick_emotes,    hosts.youtube_emoji};
}

bool is_emote_image_address(std::string_view url, std::span<const std::string> hosts) {
  for (const std::string& host : hosts) {
    // An empty host would be a prefix of every address, so it is skipped.
    if (host.empty() || !url.starts_with(host)) continue;
    const std::string_view rest = url.substr(host.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return true;
  }
  return false;
}

std::string emote_picture_key(std::string_view url) {
  Sha256Stream digest;
  digest.add(std::span<const char>(url.data(), url.size()));
  return digest.finish_hex().substr(0, 32);
}

Result<std::string> fetch_emote_image(std::string_view url, const fs::path& root, HttpAgent& agent,
                                      std::chrono::milliseconds answer_limit) {
  if (!is_emote_image_address(url, emote_image_hosts())) return fail(std::string(kNotAnEmote));
  const std::string key = emote_picture_key(url);
  for (const std::string_view kind : kKinds)
    if (auto cached = read_whole(emote_picture_path(root, key + "." + std::string(kind))))
      return std::move(*cached);

  auto bytes = download(agent, url, answer_limit);
  if (!bytes) return fail(std::move(bytes.error()));
  // The extension follows the bytes, not the address: one ending in ".webp" that answers with a
  // png is kept as ".png".
  const auto kind = sniff_image_extension(*bytes);
  if (!kind) return fail(std::string(kEmoteNotAnImage));
  // Failing to keep the picture fails the whole fetch, even though its bytes are already in hand.
  if (auto kept = keep_picture(root, key, *kind, *bytes); !kept) return fail(std::move(kept.error()));
  return std::move(*bytes);
}

}  // namespace wq
