/*
 * Answers emote lists from files and fetches them again when they are too old. load_word_emotes()
 * leads: it reads the copy, asks the failure memory whether the source may be tried, calls
 * `fetch`, records the outcome and files the new list. Reading is all or nothing, so a damaged
 * file counts as no copy and leads to a new fetch. Failures to fetch or to write end as a line on
 * standard error and never reach the caller. The only state shared between loads in memory is the
 * map of failures, behind its mutex.
 */
#include "core/word_emotes/word_emote_cache.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/base/file_ops.h"
#include "core/base/json_text.h"
#include "core/store/paths.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

std::optional<WordEmote> word_emote_from_value(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const nlohmann::json* name = json_field(value, "name");
  const nlohmann::json* url = json_field(value, "url");
  const nlohmann::json* overlay = json_field(value, "overlay");
  if (!name || !name->is_string() || !url || !url->is_string()) return std::nullopt;
  // A missing "overlay" means false, but one that is there and not a boolean refuses the emote.
  if (overlay && !overlay->is_boolean()) return std::nullopt;
  return WordEmote{name->get<std::string>(), url->get<std::string>(), overlay && overlay->get<bool>()};
}

void report(const fs::path& path, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", path_text(path).c_str(), what.c_str());
}

void report_fallback(const fs::path& path, const std::string& error) {
  report(path, error + "; using the copy from before, if any");
}

std::vector<WordEmote> copy_of_any_age(const fs::path& path) {
  auto copy = read_cached_emotes(path);
  return copy ? std::move(copy->emotes) : std::vector<WordEmote>{};
}

// Without a usable clock no age can be told, so any copy counts as fresh.
bool fresh(const CachedEmotes& copy, std::optional<std::uint64_t> now) {
  if (!now) return true;
  // The subtraction is unsigned: a copy dated ahead of the clock would wrap to a huge age and look
  // stale. With now 1,000,000 and fetched_at 2,000,000 the age is 0 instead, and the copy is
  // fresh.
  const std::uint64_t age = *now > copy.fetched_at ? *now - copy.fetched_at : 0;
  return age < kWordEmotesFreshSeconds;
}

}  // namespace

nlohmann::ordered_json word_emotes_json(const std::vector<WordEmote>& emotes) {
  // Starting from array() makes an empty list come out as [] and not as null. The ordered type
  // keeps name, url, overlay in that order, where plain json would sort them.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const WordEmote& emote : emotes)
    list.push_back({{"name", emote.name}, {"url", emote.url}, {"overlay", emote.overlay}});
  return list;
}

// Whatever is written here must pass cached_emotes_from_text(), or each load would fetch again.
std::string cached_emotes_text(const CachedEmotes& cached) {
  std::string text = "{\"fetched_at\":" + std::to_string(cached.fetched_at) + ",\"emotes\":[";
  for (std::size_t i = 0; i < cached.emotes.size(); ++i) {
    const WordEmote& emote = cached.emotes[i];
    if (i > 0) text += ',';
    text += "{\"name\":";
    append_json_string(text, emote.name);
    text += ",\"url\":";
    append_json_string(text, emote.url);
    text += emote.overlay ? ",\"overlay\":true}" : ",\"overlay\":false}";
  }
  return text + "]}";
}

std::optional<CachedEmotes> cached_emotes_from_text(std::string_view text) {
  auto value = parse_json_refusing_duplicates(text);
  if (!value || !value->is_object()) return std::nullopt;
  const nlohmann::json* fetched_at = json_field(*value, "fetched_at");
  const nlohmann::json* emotes = json_field(*value, "emotes");
  if (!fetched_at || !emotes || !emotes->is_array()) return std::nullopt;
  CachedEmotes cached;
  // Accepts whole numbers from 0 to 18446744073709551615, whether they are held as signed or
  // unsigned. -1, 1.5, "5" and anything larger end in the last branch and refuse the file.
  if (fetched_at->is_number_unsigned())
    cached.fetched_at = fetched_at->get<std::uint64_t>();
  else if (fetched_at->is_number_integer() && fetched_at->get<std::int64_t>() >= 0)
    cached.fetched_at = static_cast<std::uint64_t>(fetched_at->get<std::int64_t>());
  else
    return std::nullopt;
  for (const nlohmann::json& entry : *emotes) {
    auto emote = word_emote_from_value(entry);
    // One bad entry refuses the whole file rather than giving a shortened list that would pass for
    // fresh.
    if (!emote) return std::nullopt;
    cached.emotes.push_back(std::move(*emote));
  }
  return cached;
}

std::optional<CachedEmotes> read_cached_emotes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return cached_emotes_from_text(text);
}

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes) {
  fs::path temporary = path;
  // Only the last extension changes: "twitch-1.7tv.json" goes through "twitch-1.7tv.part". Files
  // in one folder that differ only in that extension would share a temporary file.
  temporary.replace_extension(".part");
  auto written = write_file_whole(real_file_ops(), path, bytes, {.temporary = temporary});
  if (!written) return fail(Error(written.error().message()));
  return {};
}

bool FailureMemory::failed_recently(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  const auto found = failures_.find(path.native());
  if (found == failures_.end()) return false;
  // The clock is called with the lock held, so it must not use this same memory, as the mutex
  // can't be locked twice by one thread.
  const auto now = now_();
  // 299 s after a failure this is true, at 300 s false. The first test catches an instant ahead of
  // the clock. An expired entry stays in the map until it is overwritten or forgotten.
  return found->second > now || now - found->second < kQuiet;
}

void FailureMemory::remember_failure(const fs::path& path) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  // A repeated failure replaces the earlier instant, so the quiet time starts anew.
  failures_[path.native()] = now;
}

void FailureMemory::forget_failure(const fs::path& path) {
  std::lock_guard lock(mutex_);
  failures_.erase(path.native());
}

FailureMemory& recent_failures() {
  static FailureMemory memory;
  return memory;
}

std::optional<std::uint64_t> system_unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A negative count cast to unsigned would become a date far in the future.
  if (since.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::vector<WordEmote> load_word_emotes(const fs::path& path,
                                        const std::function<Result<std::vector<WordEmote>>()>& fetch,
                                        const WordEmoteCacheContext& context) {
  if (auto copy = read_cached_emotes(path); copy && fresh(*copy, context.unix_seconds()))
    return std::move(copy->emotes);
  // Asked only once the copy has proved stale or missing, so a fresh copy is answered whatever the
  // source did. Skipping the fetch records nothing, so the 300 s are not extended.
  if (context.failures->failed_recently(path)) {
    report_fallback(path, "couldn't be reached a moment ago");
    return copy_of_any_age(path);
  }
  auto fetched = fetch();
  // Recorded before the file is written: a full disk, say, is no failure of the source and must
  // not silence it.
  if (fetched)
    context.failures->forget_failure(path);
  else
    context.failures->remember_failure(path);
  if (!fetched) {
    report_fallback(path, fetched.error().text());
    return copy_of_any_age(path);
  }
  // The time is taken after the fetch, and the list is copied because it is still returned below.
  // Without a clock the copy is dated 0, which makes it stale as soon as the clock is right again.
  const CachedEmotes cached{context.unix_seconds().value_or(0), *fetched};
  if (auto written = write_file_atomically(path, cached_emotes_text(cached)); !written)
    report(path, written.error().text());
  return std::move(*fetched);
}

}  // namespace wq
