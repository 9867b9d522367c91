/*
 * Turns a request path into a ready asset: the path becomes a key, the key is searched among the
 * sorted embedded files with fallbacks down to index.html, and the match is decompressed anew on
 * each call. An HTML page also gets a policy header built at that moment from the shared policy
 * and the file's script hashes.
 */
#include "desktop/app_server/app_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <utility>

#include "core/base/percent_decode.h"

namespace wq {

AppAssets::AppAssets(std::span<const EmbeddedFile> files,
                     std::shared_ptr<const SharedContentSecurityPolicy> policy)
    : files_(files), policy_(std::move(policy)) {}

// The bisection gives the first path not less than the key, which may be a different one, hence
// the comparison after it. In an unsorted list, files that exist could be missed.
const EmbeddedFile* AppAssets::find(std::string_view key) const {
  auto found = std::lower_bound(files_.begin(), files_.end(), key,
                                [](const EmbeddedFile& file, std::string_view k) { return file.path < k; });
  return found != files_.end() && found->path == key ? &*found : nullptr;
}

std::optional<Asset> AppAssets::resolve(std::string_view path) const {
  // For example, "/about/" becomes "about" and is found as "about.html", while "//" loses both
  // slashes and becomes "index.html".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string key = percent_decode(path);
  if (key.starts_with('/')) key.erase(0, 1);
  if (key.empty()) key = "index.html";

  const EmbeddedFile* file = find(key);
  if (!file) file = find(key + ".html");
  if (!file) file = find(key + "/index.html");
  if (!file) file = find("index.html");
  if (!file) return std::nullopt;

  auto bytes = brotli_decompress(file->compressed, file->size);
  // The build checked every file; a damaged one answers like a missing one.
  if (!bytes) return std::nullopt;
  Asset asset{std::move(*bytes), std::string(mime_type_for(file->path)), std::nullopt};
  // Type and policy follow the file found, not the path asked, so an unknown path answered with
  // the index page still gets its policy.
  if (file->path.ends_with(".html"))
    asset.content_security_policy = policy_->header_value(file->script_hashes);
  return asset;
}

std::string_view mime_type_for(std::string_view file_name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},
      {".json", "application/json"}, {".png", "image/png"},
      {".svg", "image/svg+xml"},     {".ico", "image/vnd.microsoft.icon"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},          {".txt", "text/plain"},
      {".wasm", "application/wasm"}, {".map", "application/json"},
  };
  // The comparison is case-sensitive: "a.PNG" gets the default type.
  for (const auto& [extension, type] : kTypes) {
    if (file_name.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

// `out_size` goes in as the room available and comes back as the bytes written. A stream that
// decodes to fewer than `size` bytes fails the second test; a longer one runs out of room and
// fails the first.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed, size_t size) {
  std::string out(size, '\0');
  size_t out_size = size;
  auto status = BrotliDecoderDecompress(compressed.size(), compressed.data(), &out_size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != size) return fail("damaged brotli stream");
  return out;
}

}  // namespace wq
