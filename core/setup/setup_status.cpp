/*
 * Probes the disk for each tool and for the model under one root, then puts the findings in a flat
 * record that a second function turns into JSON. Presence and "managed" are asked separately, so a
 * tool can be present without a copy at setup's own path. The presence flags must be filled first,
 * because the list of missing items and can_install_tools are derived from them.
 */
#include "core/setup/setup_status.h"

#include <sys/stat.h>

#include "core/store/paths.h"
#include "core/tools/tool_location.h"

namespace wq {

namespace {

// stat follows symbolic links, so a link to a regular file counts. A failed stat gives false, and
// so does a folder.
bool is_plain_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

SetupStatus setup_status(const std::filesystem::path& root, const SetupSources& sources,
                         const WorkMarks& marks) {
  const auto bin = bin_dir(root);
  SetupStatus status;
  // yt-dlp's script runtime is looked for once, below: finding it runs it.
  status.yt_dlp = locate_ytdlp_program(bin).has_value();
  status.yt_dlp_managed = is_plain_file(managed_ytdlp_path(bin));
  status.ffmpeg = locate_ffmpeg(bin).has_value();
  status.ffmpeg_managed = is_plain_file(managed_ffmpeg_path(bin));
  const auto model_folder = root / "models" / sources.model.id;
  status.model = model_files_present(model_folder, sources.model.files);
  // Asked only once the files are known to be present, so model_managed is never true while model
  // is false.
  status.model_managed = status.model && model_managed(model_folder, sources.model);
  status.model_folder = model_folder.string();
  for (const auto& file : sources.model.files) status.model_files.push_back(file.name);
  status.js_runtime = locate_js_runtime(bin).has_value();
  status.js_runtime_managed = is_plain_file(managed_deno_path(bin));
  status.model_bytes = sources.model.total_size();
  // A momentary reading: work may start or end right after it.
  status.running = marks.setup_busy.load() != mark_free;
  // Only missing items count: an absent ffmpeg without a download gives {"ffmpeg"} and
  // can_install_tools false, while a present one adds nothing.
  if (!status.yt_dlp && !sources.ytdlp_downloadable()) status.not_downloadable.push_back("yt-dlp");
  if (!status.ffmpeg && !sources.ffmpeg.downloadable()) status.not_downloadable.push_back("ffmpeg");
  if (!status.model && !sources.model.downloadable()) status.not_downloadable.push_back("model");
  if (!status.js_runtime && !sources.deno.downloadable()) status.not_downloadable.push_back("deno");
  status.can_install_tools = status.not_downloadable.empty();
  return status;
}

nlohmann::ordered_json setup_status_json(const SetupStatus& status) {
  return {
      {"yt_dlp", status.yt_dlp},
      {"yt_dlp_managed", status.yt_dlp_managed},
      {"ffmpeg", status.ffmpeg},
      {"ffmpeg_managed", status.ffmpeg_managed},
      {"model", status.model},
      {"model_managed", status.model_managed},
      {"js_runtime", status.js_runtime},
      {"js_runtime_managed", status.js_runtime_managed},
      {"can_install_tools", status.can_install_tools},
      {"model_bytes", status.model_bytes},
      {"running", status.running},
      {"not_downloadable", status.not_downloadable},
      {"model_folder", status.model_folder},
      {"model_files", status.model_files},
  };
}

}  // namespace wq
