#pragma once
// Fetching low-resolution footage of a time range of a VOD: when no footage
// covers the range yet, yt-dlp and FFmpeg download it with a 30-second
// margin on each side as a Matroska file of capped height, which then moves
// into the footage folder under its footage key. While it downloads, a
// watcher reads the growing file twice a second, publishes how far it plays
// (the running slot, which the media server's footage route and the lookups
// read) and reports progress, so the player can show the range while it is
// still arriving. One footage download runs at a time in the whole program.
//
// Lock order: the slot's fetch lock, then the library's write lock, then the
// slot's running lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/fetch/ytdlp_download.h"
#include "core/footage/footage_key.h"
#include "core/footage/footage_lookup.h"
#include "core/store/library_db.h"

namespace wq {

// What the footage machinery shares across threads: the lock that lets one
// download run at a time, and the download in progress.
class FootageSlot {
 public:
  std::mutex& fetch_lock() { return fetch_lock_; }
  std::optional<RunningFootage> running() const {
    std::lock_guard lock(running_mutex_);
    return running_;
  }
  void set_running(std::optional<RunningFootage> value) {
    std::lock_guard lock(running_mutex_);
    running_ = std::move(value);
  }

 private:
  std::mutex fetch_lock_;
  mutable std::mutex running_mutex_;
  std::optional<RunningFootage> running_;
};

// The `footage-progress` report: the download range, its progress (0 to 1)
// and the VOD time up to which the footage plays, if known.
struct FootageProgress {
  std::int64_t vod_id = 0;
  double from = 0;
  double to = 0;
  double progress = 0;
  std::optional<double> usable;

  bool operator==(const FootageProgress&) const = default;
};
nlohmann::ordered_json footage_progress_json(const FootageProgress& progress);

struct FootageDownloadEnv {
  FootagePlaces places;  // its `running` reads `slot`
  FootageSlot& slot;
  std::mutex& library_lock;  // guards `library`, the write connection
  LibraryDb& library;
  std::filesystem::path settings_file;
  // Told of each report; `replan` when the playable part changed, so the
  // open player can take the new footage.
  std::function<void(const FootageProgress& progress, bool replan)> report;
  // The certificates the section download trusts; empty: the system's.
  std::filesystem::path ca_file = {};
};

// yt-dlp's selector for footage at most `height` lines high, falling back
// to taller video, then to sound alone.
std::string footage_format_selector(std::uint32_t height);

// Makes sure footage of [from, to] exists; blocks until it does, the fetch
// fails, or `cancel` is set (then a canceled error). `format` replaces the
// footage selector; `on_progress` gets the download's fraction.
Result<void> fetch_footage(const FootageDownloadEnv& env, std::int64_t vod_id, double from, double to,
                           const std::optional<std::string>& format, const std::atomic<bool>& cancel,
                           const DownloadFraction& on_progress);

}  // namespace wq
