#pragma once
// Installing a speech model from the file host: its files are fetched into
// models/.{id}.partial, each one checked against its size and SHA-256, and
// the folder is renamed into place whole once every file is there, with the
// checked list (kCheckedListName) that marks it as downloaded. A staged
// file is kept across runs (an interrupted install resumes) but only counts
// when its size and digest still match.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/base/error.h"
#include "core/net/http_agent.h"
#include "core/setup/model_catalogue.h"
#include "core/setup/setup_progress.h"

namespace wq {

struct ModelInstall {
  std::string files_url;  // where the model's files are; each file is "{}/{name}"
  SpeechModel model;
  std::filesystem::path models;  // the library's models folder
  // Where this model sits in a longer run: bytes and files before it, and
  // the run's totals (the model alone: 0, 0, its size, its file count).
  std::uint64_t done_before = 0;
  std::uint64_t part_before = 0;
  std::uint64_t total = 0;
  std::uint64_t parts = 0;
  std::function<void(const SetupProgress&)> report;
};

// Fails with the first download's failure behind "download {file}", or the
// final rename's; the canceled error when `cancel` is set during a download.
Result<void> install_speech_model(HttpAgent& agent, const ModelInstall& install,
                                  const std::atomic<bool>& cancel);

}  // namespace wq
