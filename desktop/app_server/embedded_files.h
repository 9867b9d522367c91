#pragma once
// The front end's files as the build embeds them: each stored
// brotli-compressed under its path relative to the front end's root
// ("index.html", "_app/immutable/..."), with the SHA-256 hash sources of an
// HTML page's inline scripts.

#include <cstddef>
#include <span>
#include <string_view>

namespace wq {

struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> compressed;
  size_t size;  // decompressed
  // "'sha256-<base64>'" for each inline script of an HTML page.
  std::span<const std::string_view> script_hashes;
};

// The front end built into the program, sorted by path. Defined by the
// source that the web build generates.
std::span<const EmbeddedFile> embedded_front_end();

}  // namespace wq
