#pragma once
// The word emotes of the independent emote services (chat words that stand
// for a picture) and the cache of their lists: one file per list in the
// library's "emotes/words" folder, answered while younger than 24 hours and
// fetched again after; when the source fails, the old copy of any age (or
// nothing) is answered instead, and the source is left alone for 5 minutes.
//
// Thread-safe: loads of different files run side by side; the failure
// memory's lock is held only to look up or record one outcome, never during
// a fetch or a file operation.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace wq {

// One emote usable as a chat word: the word (compared exactly), its
// picture's address, and whether it is drawn over the emote before it.
struct WordEmote {
  std::string name;
  std::string url;
  bool overlay = false;
  bool operator==(const WordEmote&) const = default;
};

// The content of one cache file.
struct CachedEmotes {
  std::uint64_t fetched_at = 0;  // Unix seconds of the fetch
  std::vector<WordEmote> emotes;
  bool operator==(const CachedEmotes&) const = default;
};

// {"name","url","overlay"} objects, in order.
nlohmann::ordered_json word_emotes_json(const std::vector<WordEmote>& emotes);
// The file's text: compact JSON {"fetched_at":N,"emotes":[...]}.
std::string cached_emotes_text(const CachedEmotes& cached);
// The record of a file's text; none for anything but that shape (a key
// twice, text after the object, an emote without a name or an address).
std::optional<CachedEmotes> cached_emotes_from_text(std::string_view text);
// The record of a cache file; none when it is missing or unreadable.
std::optional<CachedEmotes> read_cached_emotes(const std::filesystem::path& path);

// Replaces the file through "<name without its last extension>.part" in the
// same folder; the operating system's error, unchanged, when that fails.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Sources that failed lately, by the path of their cache file, on a
// monotonic clock of the memory's own (tests give theirs).
class FailureMemory {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kQuiet{300};

  explicit FailureMemory(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

  // True for 300 s after the last failure of the path (and while that
  // instant lies ahead of the clock), until it is forgotten.
  bool failed_recently(const std::filesystem::path& path) const;
  void remember_failure(const std::filesystem::path& path);
  void forget_failure(const std::filesystem::path& path);

 private:
  Clock now_;
  mutable std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> failures_;
};

// The process's memory, made on first use and never written to disk.
FailureMemory& recent_failures();

// The system clock in whole Unix seconds; none while it stands before 1970.
std::optional<std::uint64_t> system_unix_seconds();

// What the cache leans on besides its files: the program's are the
// process's failure memory and the system clock.
struct WordEmoteCacheContext {
  FailureMemory* failures = &recent_failures();
  std::function<std::optional<std::uint64_t>()> unix_seconds = system_unix_seconds;
};

// A list is fresh for a day.
inline constexpr std::uint64_t kWordEmotesFreshSeconds = 86'400;

// The list of one cache file: its copy while fresh, else what `fetch` gives
// (filed in the cache), else the old copy or nothing. `fetch` is not called
// within 300 s of its last failure. Never fails; a failure is reported on
// standard error.
std::vector<WordEmote> load_word_emotes(const std::filesystem::path& path,
                                        const std::function<Result<std::vector<WordEmote>>()>& fetch,
                                        const WordEmoteCacheContext& context = {});

}  // namespace wq
