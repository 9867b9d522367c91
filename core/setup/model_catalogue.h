#pragma once
// The speech models the transcription worker runs: the processor model that
// setup installs and the fp16 model of the GPU add-on, each a folder of its
// files named by the model's id inside the library's `models` folder.
//
// The catalogue fixes names and sizes. A file's digest is the SHA-256 its
// download must have; a catalogue file without one has no checked download
// here, and an installer refuses to fetch it (it never installs an
// unverified file).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wq {

struct ModelFile {
  std::string name;    // inside the model's folder
  std::string sha256;  // digest text; empty: no checked download known
  std::uint64_t size = 0;
};

struct SpeechModel {
  std::string id;    // also the folder's name
  std::string name;  // for the user
  std::vector<ModelFile> files;

  std::uint64_t total_size() const;
  // Every file has a digest to check its download against.
  bool downloadable() const;
};

// "parakeet-tdt-0.6b-v3-int8wo": the published int8 export, 670,576,784
// bytes in four files.
const SpeechModel& cpu_speech_model();
// "parakeet-tdt-0.6b-v3-fp16", 1,276,395,540 bytes in five files.
const SpeechModel& gpu_speech_model();

// The cheap check: every file of the list is in `folder` (links followed)
// with exactly its size. Contents are not read.
bool model_files_present(const std::filesystem::path& folder, const std::vector<ModelFile>& files);

// The list an install writes into a model's folder once every file matched
// its size and digest, one line "{sha256}  {name}" per file in catalogue
// order. A folder without it was put together by hand.
inline constexpr const char* kCheckedListName = ".checked-sha256";
std::string checked_list(const SpeechModel& model);

// The model in `folder` is complete and came from this model's checked
// download (its checked list names exactly these files and digests). Reads
// one small file besides the sizes.
bool model_managed(const std::filesystem::path& folder, const SpeechModel& model);

// A folder that an install assembled and checked, whatever model it held.
bool model_folder_checked(const std::filesystem::path& folder);

// Deletes every folder in `models` that is not a catalogue model and whose
// name does not begin with "." (installations stage there). Files are left
// alone. Ignores every failure and skips an entry that can't be read; a
// missing folder does nothing.
void prune_models(const std::filesystem::path& models);

// Prunes `models` only when `model` is complete in its folder there: until
// the processor model is in place, a folder the user placed by hand may be
// the only model that works, so nothing is deleted.
void prune_models_once_complete(const std::filesystem::path& models, const SpeechModel& model);

// The start-up tidy of the library root's `models` folder: prunes it once
// the processor model is complete.
void tidy_speech_models_at(const std::filesystem::path& root);

}  // namespace wq
