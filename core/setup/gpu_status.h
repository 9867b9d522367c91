#pragma once
// What the settings page shows of the GPU add-on: the card, whether the
// add-on is installed or being changed, what an install would download and
// the progress of a running one. Never fails: whatever cannot be read counts
// as absent.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/setup/gpu_detection.h"
#include "core/setup/setup_sources.h"
#include "core/setup/work_marks.h"

namespace wq {

// The least free card memory (MiB) with which transcription runs on the card.
inline constexpr std::uint64_t kGpuMinFreeMb = 3500;

struct GpuStatus {
  bool installed = false;   // marker says installed and the fp16 model is complete
  bool installing = false;  // an install, a removal or a cache clearing holds the add-on
  std::optional<nlohmann::ordered_json> progress;
  bool worker = false;  // the CUDA worker executable ships beside the program
  std::optional<GpuInfo> gpu;
  std::uint64_t download_bytes = 0;
};

// The status from the files under `root`, the marks, and a card already
// looked for (`query_gpus` runs a child, so the caller picks the thread).
GpuStatus gpu_status(const std::filesystem::path& root, const SetupSources& sources, const WorkMarks& marks,
                     std::optional<GpuInfo> gpu, bool worker);

// The answer's JSON: supported, installed, installing, progress, worker,
// gpu, min_free_mb, download_bytes.
nlohmann::ordered_json gpu_status_json(const GpuStatus& status);

}  // namespace wq
