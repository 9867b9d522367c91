/*
 * Runs FFmpeg for its encoder list and keeps the parsed set per path. A probe reads the file's
 * size and time, finds the path's entry under the cache lock, then holds only that entry's lock
 * while it compares versions and, if needed, runs FFmpeg. A second caller for the same path
 * therefore waits and then finds the fresh answer.
 */
#include "core/tools/encoder_probe.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "core/base/utf8.h"
#include "core/base/white_space.h"
#include "core/process/run_collected.h"

namespace wq {

namespace {

// Nanoseconds count too, so a file replaced by one of equal size within the same second can still
// be told apart.
struct FileVersion {
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileVersion& other) const {
    return size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// `mutex` guards the other two fields, which are set together after a successful probe; until then
// `encoders` is null.
struct CacheEntry {
  std::mutex mutex;
  std::optional<FileVersion> version;
  EncoderSet encoders;
};

struct ProbeCache {
  std::mutex mutex;
  std::map<std::filesystem::path, std::shared_ptr<CacheEntry>> entries;
};

ProbeCache& probe_cache() {
  static ProbeCache cache;
  return cache;
}

// The cache lock covers only the lookup, so a slow probe of one path doesn't hold up others.
// Entries are never removed.
std::shared_ptr<CacheEntry> entry_for(const std::filesystem::path& ffmpeg) {
  ProbeCache& cache = probe_cache();
  std::lock_guard lock(cache.mutex);
  auto& entry = cache.entries[ffmpeg];
  if (!entry) entry = std::make_shared<CacheEntry>();
  return entry;
}

std::optional<std::set<std::string>> run_probe(const std::filesystem::path& ffmpeg,
                                               std::chrono::milliseconds time_limit) {
  ToolCommand command = tool_command(ffmpeg);
  command.args({"-hide_banner", "-encoders"});
  auto run = run_collected(std::move(command), nullptr, time_limit);
  if (!run || !run->status.success()) return std::nullopt;
  return parse_encoder_list(lossy_utf8(run->out));
}

}  // namespace

std::optional<std::set<std::string>> parse_encoder_list(std::string_view text) {
  std::set<std::string> names;
  bool listing = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!listing) {
      // The rule line itself is consumed here and gives no name.
      listing = trim_ascii_space(line).starts_with("------");
      continue;
    }
    const auto words = split_on_white_space(line);
    // " V....D libx264 H.264" gives "libx264"; lines with fewer than two words are skipped.
    if (words.size() >= 2) names.emplace(words[1]);
  }
  // A rule with nothing after it gives an empty set, not none.
  if (!listing) return std::nullopt;
  return names;
}

std::optional<EncoderSet> probe_encoders(const std::filesystem::path& ffmpeg,
                                         std::chrono::milliseconds time_limit) {
  struct stat info {};
  if (::stat(ffmpeg.c_str(), &info) != 0) return std::nullopt;
  // Taken before FFmpeg runs: if the file is replaced meanwhile, the stored version is the old one
  // and the next call probes again.
  const FileVersion version{info.st_size, info.st_mtim};
  auto entry = entry_for(ffmpeg);
  std::lock_guard lock(entry->mutex);
  if (entry->encoders && entry->version == version) return entry->encoders;
  auto names = run_probe(ffmpeg, time_limit);
  if (!names) return std::nullopt;
  entry->version = version;
  entry->encoders = std::make_shared<const std::set<std::string>>(std::move(*names));
  return entry->encoders;
}

}  // namespace wq
