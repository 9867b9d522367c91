/*
 * Gathers the add-on's state from the disk, the marks and the caller's card, then turns it into
 * the page's JSON. Nothing is kept between calls, so each status looks at the files anew.
 */
#include "core/setup/gpu_status.h"

#include "core/setup/model_catalogue.h"
#include "core/store/paths.h"

namespace wq {

GpuStatus gpu_status(const std::filesystem::path& root, const SetupSources& sources, const WorkMarks& marks,
                     std::optional<GpuInfo> gpu, bool worker) {
  const bool runtime = gpu_pack_installed(gpu_dir(root));
  const bool model = model_files_present(fp16_model_dir(root), sources.gpu_model.files);
  GpuStatus status;
  status.installed = runtime && model;
  status.installing = marks.gpu_busy.load() != mark_free;
  status.progress = marks.gpu_last_progress();
  status.worker = worker;
  status.gpu = std::move(gpu);
  // A part already in place adds 0: with the runtime installed and the model missing, only the
  // model's total remains.
  status.download_bytes =
      (runtime ? 0 : sources.gpu_runtime_size()) + (model ? 0 : sources.gpu_model.total_size());
  return status;
}

nlohmann::ordered_json gpu_status_json(const GpuStatus& status) {
  nlohmann::ordered_json out;
  out["supported"] = true;
  out["installed"] = status.installed;
  out["installing"] = status.installing;
  // Missing progress, like a missing card below, becomes null instead of dropping the key, so the
  // answer has the same eight keys each time.
  out["progress"] = status.progress ? *status.progress : nlohmann::ordered_json(nullptr);
  out["worker"] = status.worker;
  if (status.gpu) {
    nlohmann::ordered_json card;
    card["name"] = status.gpu->name;
    card["total_mb"] = status.gpu->total_mb;
    card["free_mb"] = status.gpu->free_mb;
    out["gpu"] = std::move(card);
  } else {
    out["gpu"] = nullptr;
  }
  out["min_free_mb"] = kGpuMinFreeMb;
  out["download_bytes"] = status.download_bytes;
  return out;
}

}  // namespace wq
