#include "core/setup/model_catalogue.h"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <system_error>

namespace wq {

std::uint64_t SpeechModel::total_size() const {
  return std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const ModelFile& file) { return sum + file.size; });
}

bool SpeechModel::downloadable() const {
  return std::ranges::all_of(files, [](const ModelFile& file) { return file.sha256.size() == 64; });
}

// The digests come with the published model files; none is known to this
// build, so the models can't be downloaded by setup yet (see ModelFile).
const SpeechModel& cpu_speech_model() {
  static const SpeechModel model{"parakeet-tdt-0.6b-v3-int8wo",
                                 "Parakeet TDT 0.6B v3 (int8)",
                                 {{"decoder.int8.onnx", "", 47'233'763},
                                  {"encoder.int8.onnx", "", 41'894'229},
                                  {"encoder.int8.weights", "", 854'036'480},
                                  {"joiner.int8.onnx", "", 6'549'064},
                                  {"tokens.txt", "", 93'939}}};
  return model;
}

const SpeechModel& gpu_speech_model() {
  static const SpeechModel model{"parakeet-tdt-0.6b-v3-fp16",
                                 "Parakeet TDT 0.6B v3 (fp16)",
                                 {{"decoder.fp16.onnx", "", 23'621'639},
                                  {"encoder.fp16.onnx", "", 21'835'082},
                                  {"encoder.fp16.weights", "", 1'218'199'040},
                                  {"joiner.fp16.onnx", "", 12'645'840},
                                  {"tokens.txt", "", 93'939}}};
  return model;
}

bool model_files_present(const std::filesystem::path& folder, const std::vector<ModelFile>& files) {
  for (const auto& file : files) {
    struct stat info {};
    if (::stat((folder / file.name).c_str(), &info) != 0) return false;
    if (static_cast<std::uint64_t>(info.st_size) != file.size) return false;
  }
  return true;
}

void prune_models(const std::filesystem::path& models) {
  std::error_code error;
  std::filesystem::directory_iterator entries(models, error);
  if (error) return;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) return;
    const auto& path = entries->path();
    const std::string name = path.filename().string();
    if (name.starts_with('.') || name == cpu_speech_model().id || name == gpu_speech_model().id) continue;
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) std::filesystem::remove_all(path, ignored);
  }
}

void tidy_speech_models_at(const std::filesystem::path& root) {
  const auto models = root / "models";
  if (model_files_present(models / cpu_speech_model().id, cpu_speech_model().files)) prune_models(models);
}

}  // namespace wq
