/*
 * Holds the two speech models as fixed tables and judges folders on disk against them. Sizes alone
 * decide whether a model is present; the checked list beside its files tells whether it came from
 * a checked download. Pruning deletes folders the tables don't name, and the start-up tidy lets it
 * run only once the processor model is present.
 */
#include "core/setup/model_catalogue.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string_view>
#include <system_error>

#include "core/setup/marker_file.h"

namespace wq {

// The start value's type is the type of the sum; a plain 0 would add up in int, which ends just
// below 2 GiB.
std::uint64_t SpeechModel::total_size() const {
  return std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const ModelFile& file) { return sum + file.size; });
}

// A SHA-256 in hex has 64 characters. Only the length is looked at, and a model without files
// passes.
bool SpeechModel::downloadable() const {
  return std::ranges::all_of(files, [](const ModelFile& file) { return file.sha256.size() == 64; });
}

// The int8 export of the model for the speech engine the worker runs, as
// published (see pinned_setup_sources.cpp for where).
const SpeechModel& cpu_speech_model() {
  static const SpeechModel model{
      "parakeet-tdt-0.6b-v3-int8wo",
      "Parakeet TDT 0.6B v3 (int8)",
      {{"encoder.int8.onnx", "1afbe69c1ffdabee94755f42e4daf1d93549131a3da11356bda84fcef0f2c479", 652'282'294},
       {"decoder.int8.onnx", "0222a86147299d4dee90edf95b6d13827edb42ad8b7c9cf0b2582f030937c0b5", 11'845'274},
       {"joiner.int8.onnx", "cbd02f3696e9944970111fb439d9c3fd365a80374565f13f2b9c7007d253fc98", 6'355'277},
       {"tokens.txt", "d58544679ea4bc6ac563d1f545eb7d474bd6cfa467f0a6e2c1dc1c7d37e3c35d", 93'939}}};
  return model;
}

// The fp16 model's digests are not known to this build, so the GPU add-on
// can't download it yet (see ModelFile).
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

// An empty list counts as present.
bool model_files_present(const std::filesystem::path& folder, const std::vector<ModelFile>& files) {
  for (const auto& file : files) {
    struct stat info {};
    if (::stat((folder / file.name).c_str(), &info) != 0) return false;
    if (static_cast<std::uint64_t>(info.st_size) != file.size) return false;
  }
  return true;
}

// The installer writes this text and model_managed compares it byte for byte, so a change of
// format makes folders installed earlier count as unmanaged.
std::string checked_list(const SpeechModel& model) {
  std::string list;
  for (const auto& file : model.files) list += file.sha256 + "  " + file.name + "\n";
  return list;
}

bool model_managed(const std::filesystem::path& folder, const SpeechModel& model) {
  // A model without digests is turned away first, so a list of empty digests can never match. The
  // sizes come next, before any file is read.
  if (!model.downloadable() || !model_files_present(folder, model.files)) return false;
  // The processor model's list is 328 bytes, far below the read limit of 4096; a list beyond the
  // limit would be cut and never match.
  const auto list = read_marker_file(folder / kCheckedListName);
  return list && *list == checked_list(model);
}

bool model_folder_checked(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat doesn't follow links, so a link under this name doesn't count. The content isn't read.
  return ::lstat((folder / kCheckedListName).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void prune_models(const std::filesystem::path& models) {
  DIR* folder = ::opendir(models.c_str());
  if (!folder) return;
  // A read that fails is skipped like an entry that can't be read; a
  // listing that keeps failing ends the pass (the next run tries again).
  constexpr int kFailedReadsAllowed = 16;
  int failed_reads = 0;
  while (true) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // it must be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (!entry) {
      // Failures add up over the whole pass: 16 are skipped and the 17th ends it.
      if (errno == 0 || ++failed_reads > kFailedReadsAllowed) break;
      continue;
    }
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') || name == cpu_speech_model().id || name == gpu_speech_model().id) continue;
    const auto path = models / name;
    std::error_code ignored;
    // A link to a folder passes this test, but remove_all deletes the link and not what it points
    // to.
    if (std::filesystem::is_directory(path, ignored)) std::filesystem::remove_all(path, ignored);
  }
  ::closedir(folder);
}

void prune_models_once_complete(const std::filesystem::path& models, const SpeechModel& model) {
  if (model_files_present(models / model.id, model.files)) prune_models(models);
}

void tidy_speech_models_at(const std::filesystem::path& root) {
  prune_models_once_complete(root / "models", cpu_speech_model());
}

}  // namespace wq
