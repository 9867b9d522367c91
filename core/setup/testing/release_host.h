#pragma once
// A loopback release host for setup tests: the release files (yt-dlp's
// release folder with a signed checksum list, an FFmpeg tar, a Deno zip, a
// five-file speech model), and the GPU add-on (a bzip2-compressed tar of the speech runtime, four
// wheel zips and the fp16 model), all built at test time. `sources()` is the
// download table pointing at it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/setup/setup_sources.h"
#include "core/setup/testing/release_files.h"
#include "core/setup/testing/signing_key.h"
#include "core/testing/fixture_http_server.h"

namespace wq::testing {

std::string digest_of(const std::string& bytes);
std::string flipped(std::string bytes, std::size_t at = 0);
std::string read_archive(const std::filesystem::path& path);

class ReleaseHost : public ReleaseFiles {
 public:
  explicit ReleaseHost(SigningKey& key);

  // Serves the current bytes of everything (after a test changed some).
  void serve_all();
  void serve(const std::string& path, const std::string& body, std::optional<std::size_t> trickle = {});

  SetupSources sources() const;
  std::size_t requests_for(const std::string& path) const;

  FixtureHttpServer server;
  std::optional<std::string> sums_override, signature_override, ytdlp_served, ffmpeg_served;
  // The GPU add-on: the runtime parts' bytes in install order (the tar
  // first), and the fp16 model's files.
  std::vector<std::string> gpu_parts;
  std::vector<std::pair<std::string, std::string>> gpu_model_files;

 private:
  SigningKey& key_;
};

}  // namespace wq::testing
