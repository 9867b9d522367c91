#pragma once
// The download table of a release host laid out as the setup tests lay one
// out (release_files.h), from what must be known of its files: their digests
// and sizes, and the key yt-dlp's checksum list is signed with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/setup/model_catalogue.h"
#include "core/setup/setup_sources.h"

namespace wq::testing {

struct ArchiveFacts {
  std::string sha256;
  std::optional<std::uint64_t> size;  // none: a pin of the digest alone, as Deno's is
};

struct ReleaseFacts {
  std::string ytdlp_release_key;  // armoured
  ArchiveFacts ffmpeg, deno;
  std::vector<ModelFile> model_files;
};

// `base` is the host's address ("http://127.0.0.1:{port}"). The model is the
// processor model's id and name with these files; the GPU add-on has no
// download.
SetupSources release_table(const std::string& base, const ReleaseFacts& facts);

}  // namespace wq::testing
