#pragma once
// What the setup page shows: which tools and which speech model are there,
// which of them setup itself placed, and which missing ones setup can't
// download here (so the page can point at the system's package manager).
// Computed afresh on every call; never fails (an unreadable path counts as
// absent).

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/setup/setup_sources.h"
#include "core/setup/work_marks.h"

namespace wq {

struct SetupStatus {
  bool yt_dlp = false;
  bool yt_dlp_managed = false;
  bool ffmpeg = false;
  bool ffmpeg_managed = false;
  bool model = false;
  // The model in place came from setup's checked download, not by hand.
  bool model_managed = false;
  bool js_runtime = false;
  bool js_runtime_managed = false;
  // False when something setup would install has no checked download here.
  bool can_install_tools = true;
  std::uint64_t model_bytes = 0;
  bool running = false;
  // Missing items setup can't download: "yt-dlp", "ffmpeg", "model", "deno".
  std::vector<std::string> not_downloadable;
  // Where the speech model's files belong and their names, so a user whose
  // build can't download the model can put it there by hand.
  std::string model_folder;
  std::vector<std::string> model_files;
};

SetupStatus setup_status(const std::filesystem::path& root, const SetupSources& sources,
                         const WorkMarks& marks);

// The answer's JSON, keys in the order above.
nlohmann::ordered_json setup_status_json(const SetupStatus& status);

}  // namespace wq
