#pragma once
// The setup subsystem's own state: the busy marks and cancel requests that
// keep the tool setup, the yt-dlp update, the GPU add-on and the cache
// clearing from running over each other, the two folders setup works in,
// and where its downloads come from. Created at start-up before the library
// opens (the setup page works without one) and never dropped.

#include <filesystem>
#include <functional>

#include "core/setup/setup_sources.h"
#include "core/setup/work_marks.h"

namespace wq {

struct SetupState {
  std::filesystem::path root;          // the library root: bin, models, gpu
  std::filesystem::path app_data_dir;  // what `data_dir` reports
  WorkMarks marks;
  // The download table, read at every use (tests point it at a loopback host).
  std::function<SetupSources()> sources = default_setup_sources;
};

}  // namespace wq
