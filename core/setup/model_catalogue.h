#pragma once
// The speech models the transcription worker runs: the processor model that
// setup installs and the fp16 model of the GPU add-on, each a folder of five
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

// "parakeet-tdt-0.6b-v3-int8wo", 949,807,475 bytes in five files.
const SpeechModel& cpu_speech_model();
// "parakeet-tdt-0.6b-v3-fp16", 1,276,395,540 bytes in five files.
const SpeechModel& gpu_speech_model();

// The cheap check: every file of the list is in `folder` (links followed)
// with exactly its size. Contents are not read.
bool model_files_present(const std::filesystem::path& folder, const std::vector<ModelFile>& files);

// Deletes every folder in `models` that is not a catalogue model and whose
// name does not begin with "." (installations stage there). Files are left
// alone. Ignores every failure; a missing folder does nothing.
void prune_models(const std::filesystem::path& models);

// The start-up tidy of the library root's `models` folder: prunes it, but
// only once the processor model is complete, so a first run that has no
// model yet keeps whatever is there.
void tidy_speech_models_at(const std::filesystem::path& root);

}  // namespace wq
