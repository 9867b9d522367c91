#pragma once
// The user's preferences, kept in `settings.json` in the application-data
// folder. There is no copy in memory: every reader calls `read_settings`
// when it needs a value, so a saved change applies from the next read.
// A missing or damaged file never stops anything; the defaults stand in.

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/file_ops.h"
#include "core/settings/clip_codec.h"
#include "core/store/paths.h"

namespace wq {

enum class TranscribeDevice { cpu, gpu };
enum class ThemeMode { system, light, dark };
enum class ClipFormat { mp4, mov };
enum class AskMode { ask, always, never };

inline constexpr EnumName<TranscribeDevice> transcribe_device_names[] = {{"cpu", TranscribeDevice::cpu},
                                                                          {"gpu", TranscribeDevice::gpu}};
inline constexpr EnumName<ThemeMode> theme_mode_names[] = {
    {"system", ThemeMode::system}, {"light", ThemeMode::light}, {"dark", ThemeMode::dark}};
inline constexpr EnumName<ClipFormat> clip_format_names[] = {{"mp4", ClipFormat::mp4}, {"mov", ClipFormat::mov}};
inline constexpr EnumName<AskMode> ask_mode_names[] = {
    {"ask", AskMode::ask}, {"always", AskMode::always}, {"never", AskMode::never}};

struct EmoteProvider {
  std::string id;
  bool on = false;

  bool operator==(const EmoteProvider&) const = default;
};

// Members in the order they are written. After a read `clip_codec`,
// `clip_quality` and `use_wrenquilling` are always set; `video_height` may
// stay none (its readers then use 1080).
struct Settings {
  TranscribeDevice device = TranscribeDevice::cpu;
  ThemeMode theme = ThemeMode::system;
  std::vector<EmoteProvider> emote_providers;
  std::optional<std::uint32_t> video_height;
  ClipFormat clip_format = ClipFormat::mp4;
  std::optional<ClipCodec> clip_codec;
  std::optional<ClipQuality> clip_quality;
  // Keys in ascending byte order.
  std::map<std::string, std::vector<std::string>> key_bindings;
  bool show_keys = false;
  bool ask_for_annotations = true;
  bool load_cast_pictures = true;
  bool ask_before_downloading = true;
  bool suggest_mov_for_resolve = true;
  std::optional<AskMode> use_wrenquilling;
  bool ask_to_use_wrenquilling = true;

  bool operator==(const Settings&) const = default;
};

// The height cap the downloads use.
inline std::uint32_t video_height_or_default(const Settings& settings) {
  return settings.video_height.value_or(1080);
}

// Every record of all defaults, normalized.
Settings default_settings();

// Keeps the first entry of each of "7tv", "bttv", "ffz" in list order,
// drops all others, then appends the missing ones (off) in that order.
std::vector<EmoteProvider> clean_emote_providers(const std::vector<EmoteProvider>& providers);

// Settles the clip codec, quality and format and the annotations choice
// from one another. Normalizing a normalized record changes nothing.
Settings normalize_settings(Settings settings);

// Reads a settings record from a parsed JSON value with the file's rules:
// absent keys take defaults, unknown keys are skipped, a wrong type or value
// fails with a description beginning "invalid type: " or "invalid value: ".
// The answer is not normalized.
Result<Settings> settings_from_json(const nlohmann::json& value);

// Parses the file's text: one JSON object, nothing but white space around
// it, no key twice at the top level. Fails with the reader's description.
Result<Settings> parse_settings_text(std::string_view text);

// The settings in the file, normalized. Never fails: a file that cannot be
// read gives the defaults silently; an unreadable one gives the defaults and
// one line on standard error ("{path}: unreadable, using the defaults: {}").
// Never changes the file.
Settings read_settings(const std::filesystem::path& file);

// The record as JSON with the keys in their order.
nlohmann::ordered_json settings_to_json(const Settings& settings);
// The file's text: the record indented by two spaces, no final line break.
std::string settings_file_text(const Settings& settings);

// Normalizes and writes the record: `settings.tmp` beside the file first,
// then renamed over it. Saves exclude each other through one process-wide
// lock. Fails with the system's error of the step that failed; the old file
// then stays as it was.
Result<void> save_settings(const std::filesystem::path& file, const Settings& settings,
                           FileOps& ops = real_file_ops());

// Deletes the file (a missing file is fine) and answers the defaults.
Result<Settings> reset_settings_file(const std::filesystem::path& file);

}  // namespace wq
