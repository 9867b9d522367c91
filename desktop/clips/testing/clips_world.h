#pragma once
// The clips subsystem over the real command dispatcher on a real library in
// a temporary folder: its commands, its two job threads (started when a test
// asks, closed and joined at the end), the events they send, and small ways
// to make VODs of local media files and read back clips.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clips/clip_record.h"
#include "core/store/testing/temp_library.h"
#include "core/testing/recording_events.h"
#include "desktop/app_core/core_state.h"
#include "desktop/clips/clips_state.h"
#include "desktop/commands/registry.h"
#include "desktop/shell/managed_state.h"

namespace wq::testing {

class ClipsWorld {
 public:
  ClipsWorld();
  ~ClipsWorld();

  // The answer: JSON text, or "! " and the failure.
  std::string call(const std::string& name, nlohmann::json args = nlohmann::json::object());
  nlohmann::json json(const std::string& name, nlohmann::json args = nlohmann::json::object());

  const LibraryPaths& paths() const { return library.paths; }
  LibraryDb& db() { return core->library.value; }
  // Runs SQL on the write connection, under its lock; fails the test on an error.
  template <typename... Args>
  void exec(const std::string& sql, const Args&... args) {
    std::lock_guard lock(core->library.mutex);
    auto done = db().conn.run(sql, args...);
    if (!done) ADD_FAILURE() << sql << ": " << done.error().text();
  }
  // The first column of the first row (0 for NULL or none).
  template <typename... Args>
  int64_t scalar(const std::string& sql, const Args&... args) {
    std::lock_guard lock(core->library.mutex);
    auto value = db().conn.query_int64(sql, args...);
    if (!value) ADD_FAILURE() << sql << ": " << value.error().text();
    return value ? value->value_or(0) : 0;
  }

  // A listed VOD added from `file` (its source path), `duration` seconds long.
  int64_t add_file_vod(const std::filesystem::path& file, double duration, const std::string& title = "Talk");
  int64_t whole_of(int64_t vod);
  std::optional<ClipRecord> clip(int64_t id);

  // Starts the "clips" and "clip pictures" threads.
  void start_jobs();
  // Polls until `done` holds (every 20 ms, at most `limit`).
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::minutes(3));
  // Until the clip's render is ready or failed (at most `limit`); its record then.
  std::optional<ClipRecord> settled(int64_t id, std::chrono::milliseconds limit = std::chrono::minutes(3));
  // Names of the events sent for the clip, in order ("clip:cutting",
  // "clip:ready", "clip-removed", …).
  std::vector<std::string> clip_events(int64_t id);

  TempLibrary library;
  RecordingEvents events;
  std::shared_ptr<CoreState> core;
  std::shared_ptr<ClipsState> clips;
  ManagedState state;
  CommandRegistry registry;
  ShellHooks hooks;

 private:
  std::vector<std::thread> threads_;
};

}  // namespace wq::testing
