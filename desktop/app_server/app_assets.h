#pragma once
// The asset lookup of the app server: maps a request path to one of the
// embedded front-end files, decompressed, with its MIME type and, for an
// HTML page, the content security policy to send with it. Never touches the
// file system. Safe to call from many threads.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "desktop/app_server/content_security_policy.h"
#include "desktop/app_server/embedded_files.h"

namespace wq {

struct Asset {
  std::string bytes;
  std::string mime_type;
  // Present for an HTML page.
  std::optional<std::string> content_security_policy;
};

class AppAssets {
 public:
  // `files` must be sorted by path and outlive this object.
  AppAssets(std::span<const EmbeddedFile> files, std::shared_ptr<const SharedContentSecurityPolicy> policy);

  // Removes one trailing "/", percent-decodes, and looks the key up; then the
  // key + ".html", the key + "/index.html", and "index.html". Nothing only
  // when "index.html" itself is missing.
  std::optional<Asset> resolve(std::string_view path) const;

 private:
  const EmbeddedFile* find(std::string_view key) const;

  std::span<const EmbeddedFile> files_;
  std::shared_ptr<const SharedContentSecurityPolicy> policy_;
};

// The MIME type served for a file name.
std::string_view mime_type_for(std::string_view file_name);

// Decompresses a brotli stream whose decompressed size is known.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed, size_t size);

}  // namespace wq
