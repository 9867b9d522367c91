#pragma once
// Where setup downloads each tool and the speech model from, and what each
// download must be. The defaults name the Linux builds of the pinned
// releases on the real hosts (the endpoints record); tests build their own
// table pointing at a loopback release host.
//
// A pin left empty means there is no checked download for this system:
// setup never fetches that item and the setup status says so, so the page
// can point the user at the system's package manager instead.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/setup/model_catalogue.h"

namespace wq {

// A pinned tool archive holding one executable. Where its publisher gives a
// digest but no size, the pin is the digest alone: the download is then
// bounded by the verified download's cap and its progress measured against
// the length the answer declares.
struct ToolDownload {
  std::string short_name;  // "ffmpeg", "deno": file names, progress item, messages
  std::string label;       // name with version, for step texts
  std::string url;
  std::string sha256;                 // digest text of the archive; empty: not downloadable
  std::optional<std::uint64_t> size;  // bytes of the archive; none: not published
  std::string entry;                  // the executable inside, for entry_matches
  std::string installed;              // its name in the bin folder

  bool downloadable() const { return sha256.size() == 64 && size != std::uint64_t{0}; }
};

// One download of the GPU add-on's runtime: the speech runtime's CUDA
// archive (bzip2-compressed tar) or one of NVIDIA's wheels (zip).
struct GpuPackPart {
  enum class Kind { cuda_archive, wheel };
  Kind kind = Kind::wheel;
  std::string label;  // for step texts
  std::string url;
  std::string sha256;  // digest text; empty: not downloadable
  std::uint64_t size = 0;

  bool downloadable() const { return sha256.size() == 64 && size > 0; }
};

struct SetupSources {
  // yt-dlp's latest-release download folder, the release's file for this
  // system (listed under that name in SHA2-256SUMS), and the armoured
  // public key its checksum list must be signed with; no key: yt-dlp is not
  // downloadable.
  std::string ytdlp_folder;
  std::string ytdlp_file = "yt-dlp_linux";
  std::string ytdlp_release_key;
  ToolDownload ffmpeg;
  ToolDownload deno;
  // Where the processor model's files are published; each file is
  // "{}/{file}".
  std::string model_url;
  SpeechModel model;
  // The GPU add-on: its runtime parts in install order, and its model with
  // the folder its files are fetched from (each "{}/{file}").
  std::vector<GpuPackPart> gpu_parts;
  std::string gpu_model_url;
  SpeechModel gpu_model;

  bool ytdlp_downloadable() const { return !ytdlp_release_key.empty(); }
  bool gpu_runtime_downloadable() const;
  // Bytes of the runtime parts together.
  std::uint64_t gpu_runtime_size() const;
};

// The table in force. The program's is the pinned one on the real hosts
// (pinned_setup_sources.cpp, from the endpoints record); the chosen table is
// linked in, one definition per program, never picked at run time.
SetupSources default_setup_sources();

}  // namespace wq
