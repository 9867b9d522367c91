/*
 * Turns a root or app data folder, plus ids, keys and file names, into the paths of stored files,
 * and answers questions about paths. The builders only join text, and file builders such as
 * work_file_with_ext rest on a folder builder such as work_dir. The containment tests and
 * home_relative_path first split paths with path_components, so that they compare whole names and
 * not string prefixes. The disk is touched only by create_library_dirs, path_within and
 * inside_folder.
 */
#include "core/store/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/base/decimal.h"
#include "core/base/utf8.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

std::string id_text(std::int64_t id) {
  return std::to_string(id);
}

// Appends "." and the extension to the last component, keeping any dot already there.
fs::path with_appended_ext(fs::path path, std::string_view ext) {
  // += adds characters to the last component, where /= would start a new one. replace_extension
  // would cut off whatever follows a dot already in the name.
  path += ".";
  path += std::string(ext);
  return path;
}

}  // namespace

fs::path library_db_path(const fs::path& app_data_dir) {
  return app_data_dir / "library.sqlite";
}

fs::path library_backup_path(const fs::path& folder, int version) {
  return folder / ("library-v" + std::to_string(version) + ".sqlite");
}

bool is_library_backup_name(std::string_view name) {
  static constexpr std::string_view prefix = "library-v";
  static constexpr std::string_view suffix = ".sqlite";
  // The sizes are unsigned, so the length check keeps the subtraction below from wrapping. The
  // shortest name that gets past it has 16 characters and leaves an empty middle, which the parse
  // refuses.
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return false;
  // The range counts too: 2147483647 fits and 2147483648 does not. A sign or leading zeros also
  // parse, so more names match than library_backup_path writes, for example library-v007.sqlite.
  return parse_decimal<std::int32_t>(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()))
      .has_value();
}

fs::path settings_path(const fs::path& app_data_dir) {
  return app_data_dir / "settings.json";
}
fs::path choices_path(const fs::path& app_data_dir) {
  return app_data_dir / "choices.json";
}
fs::path layers_path(const fs::path& app_data_dir) {
  return app_data_dir / "layers.json";
}
fs::path channel_file_path(const fs::path& app_data_dir) {
  return app_data_dir / "channel.json";
}
fs::path library_lock_path(const fs::path& app_data_dir) {
  return app_data_dir / "library.lock";
}
fs::path leftovers_path(const fs::path& root) {
  return root / "leftovers.json";
}

fs::path annotations_filter_path(const fs::path& root) {
  return root / "annotations-filter.bin";
}

fs::path bin_dir(const fs::path& root) {
  return root / "bin";
}
fs::path work_dir(const fs::path& root) {
  return root / "work";
}
fs::path footage_dir(const fs::path& root) {
  return root / "footage";
}
fs::path peaks_dir(const fs::path& root) {
  return root / "peaks";
}
fs::path media_dir(const fs::path& root) {
  return root / "media";
}
fs::path received_dir(const fs::path& root) {
  return root / "media" / "received";
}
fs::path incoming_dir(const fs::path& root) {
  return received_dir(root) / "incoming";
}
fs::path clips_dir(const fs::path& root) {
  return root / "clips";
}
fs::path preview_dir(const fs::path& root) {
  return root / "preview";
}
fs::path embed_dir(const fs::path& root) {
  return root / "embed";
}
fs::path fp16_model_dir(const fs::path& root) {
  return root / "models" / "parakeet-tdt-0.6b-v3-fp16";
}
fs::path models_dir(const fs::path& root) {
  return root / "models";
}
fs::path gpu_dir(const fs::path& root) {
  return root / "gpu";
}
fs::path gpu_staging_dir(const fs::path& root) {
  return root / "gpu.partial";
}
fs::path emotes_dir(const fs::path& root) {
  return root / "emotes";
}
// The file name must be relative: joining an absolute path with / drops everything to its left.
fs::path emote_picture_path(const fs::path& root, std::string_view file_name) {
  return emotes_dir(root) / std::string(file_name);
}
fs::path word_emotes_dir(const fs::path& root) {
  return emotes_dir(root) / "words";
}
fs::path word_emotes_path(const fs::path& root, std::string_view file_name) {
  return word_emotes_dir(root) / std::string(file_name);
}
fs::path int8_model_dir(const fs::path& root) {
  return root / "models" / "parakeet-tdt-0.6b-v3-int8wo";
}

fs::path work_path_for(const fs::path& root, std::int64_t vod_id) {
  return work_dir(root) / id_text(vod_id);
}

// The prefix keeps a chat run's files apart from the VOD's own in the shared work folder: chat-12
// beside 12.
fs::path chat_work_base(const fs::path& root, std::int64_t vod_id) {
  return work_dir(root) / ("chat-" + id_text(vod_id));
}

fs::path work_file_with_ext(const fs::path& root, std::int64_t vod_id, std::string_view ext) {
  return with_appended_ext(work_path_for(root, vod_id), ext);
}

fs::path media_path_for(const fs::path& root, std::int64_t vod_id) {
  return media_dir(root) / id_text(vod_id);
}

fs::path media_file_with_ext(const fs::path& root, std::int64_t vod_id, std::string_view ext) {
  return with_appended_ext(media_path_for(root, vod_id), ext);
}

fs::path received_file_path(const fs::path& root, std::int64_t vod_id, std::string_view ext) {
  return with_appended_ext(received_dir(root) / id_text(vod_id), ext);
}

// VOD 12 with stretch 4 gives 12.s4. An extension must be added with +=, since replace_extension
// would take .s4 for the old extension.
fs::path stretch_audio_path(const fs::path& root, std::int64_t vod_id, std::int64_t stretch_id) {
  return work_dir(root) / (id_text(vod_id) + ".s" + id_text(stretch_id));
}

fs::path info_json_path(const fs::path& root, std::int64_t vod_id) {
  return work_dir(root) / (id_text(vod_id) + ".info.json");
}

fs::path footage_info_json_path(const fs::path& root, std::int64_t vod_id) {
  return work_dir(root) / ("footage-" + id_text(vod_id) + ".info.json");
}

fs::path footage_file_path(const fs::path& root, std::string_view key) {
  return footage_dir(root) / (std::string(key) + ".mkv");
}

// Lies in the same folder as the finished file, so going from one name to the other is a rename
// within one directory.
fs::path footage_part_file_path(const fs::path& root, std::string_view key) {
  return footage_dir(root) / (std::string(key) + ".part.mkv");
}

fs::path probe_json_path(const fs::path& root, std::uint64_t n) {
  return work_dir(root) / ("probe-" + std::to_string(n) + ".json");
}

fs::path thumb_path(const fs::path& root, std::string_view file_name) {
  return root / "thumbs" / std::string(file_name);
}

fs::path clip_dir(const fs::path& root, std::int64_t clip_id) {
  return clips_dir(root) / id_text(clip_id);
}

fs::path clip_thumb_path(const fs::path& root, std::int64_t clip_id) {
  return root / "clip-thumbs" / (id_text(clip_id) + ".png");
}

// The order matters: FNV-1a xors the byte in before it multiplies. The product wraps modulo 2^64,
// which is defined for unsigned types. Empty input returns the starting value. Storyboard names
// depend on the result, so a change here would orphan files already stored.
std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Read as unsigned char: a signed byte from 0x80 up would be sign-extended and flip the upper
  // bits of the hash.
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

fs::path storyboard_path(const fs::path& root, std::int64_t vod_id, const fs::path& key) {
  // Sixteen digits and the terminating null.
  char hex[17];
  // Zero padding keeps the width fixed for small hashes. The cast makes the argument match llx
  // where uint64_t is another type.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a_64(path_text(key))));
  return root / "storyboards" / (id_text(vod_id) + "-" + hex + ".sb");
}

fs::path render_file_path(const fs::path& root, std::int64_t clip_id, std::optional<std::int64_t> make,
                          std::string_view ext) {
  std::string name = id_text(clip_id);
  // No make and make 0 share the plain name: clip 7 gives 7.mp4 for both, and 7-3.mp4 for make 3.
  if (make && *make != 0) name += "-" + id_text(*make);
  name += ".";
  name += ext;
  return clips_dir(root) / name;
}

// Entries are listed whether or not they exist. Folders such as bin, models, gpu and emotes are
// not among them.
std::vector<fs::path> library_entries(const fs::path& root) {
  std::vector<fs::path> entries;
  for (const char* name : {"media", "thumbs", "peaks", "storyboards", "footage", "clips"})
    entries.push_back(root / name);
  entries.push_back(leftovers_path(root));
  entries.push_back(root / "clip-thumbs");
  entries.push_back(work_dir(root));
  return entries;
}

Result<void> create_library_dirs(const LibraryPaths& paths) {
  const fs::path folders[] = {paths.app_data_dir,    paths.root,           bin_dir(paths.root),
                              paths.root / "models", work_dir(paths.root), paths.root / "thumbs"};
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A folder that already exists sets no error, so repeated runs pass. On a failure the later
    // folders are not attempted.
    if (ec) return fail(system_error(ec).context("create the folder " + home_relative_path(folder)));
  }
  // The two top folders hold the library, settings and choices: only their
  // owner may enter them, whatever the umask (and whatever an older run left).
  for (const fs::path& folder : {paths.app_data_dir, paths.root}) {
    std::error_code ec;
    // Runs after the loop above because the folders must exist. replace sets the bits exactly,
    // which also removes group and other bits from an existing folder.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec)
      return fail(system_error(ec).context("make the folder " + home_relative_path(folder) + " private"));
  }
  return {};
}

std::optional<std::string> usable_extension(std::string_view ext) {
  if (ext.empty() || ext.size() > 10) return std::nullopt;
  std::string lowered;
  // Plain ranges do not depend on the locale, and bytes of non-ASCII text fall outside them. A dot
  // is refused as well, so callers pass mp4 and not .mp4.
  for (char c : ext) {
    bool digit = c >= '0' && c <= '9';
    bool upper = c >= 'A' && c <= 'Z';
    bool lower = c >= 'a' && c <= 'z';
    if (!digit && !upper && !lower) return std::nullopt;
    lowered += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lowered;
}

std::string path_text(const fs::path& path) {
  return lossy_utf8(path.native());
}

std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    // A trailing separator yields an empty last component; dropping it makes /a/ equal to /a. The
    // root "/" stays as a component of its own, and ".." is kept.
    if (part.empty()) continue;
    if (part == "." && !parts.empty()) continue;
    parts.push_back(part.native());
  }
  return parts;
}

std::string home_relative_path(const fs::path& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return path_text(path);
  std::vector<std::string> home_parts = path_components(fs::path(home));
  std::vector<std::string> parts = path_components(path);
  // Also keeps the index below within parts.
  if (parts.size() < home_parts.size()) return path_text(path);
  for (std::size_t i = 0; i < home_parts.size(); ++i)
    if (parts[i] != home_parts[i]) return path_text(path);
  fs::path rest;
  for (std::size_t i = home_parts.size(); i < parts.size(); ++i) rest /= parts[i];
  // Nothing is left over when the path is the home folder itself.
  if (rest.empty()) return "~";
  return "~/" + path_text(rest);
}

bool folder_contains(const fs::path& path, const fs::path& folder) {
  if (!path.is_absolute()) return false;
  std::vector<std::string> path_parts = path_components(path);
  // A ".." could climb back out of the folder while the leading components still match.
  for (const std::string& part : path_parts)
    if (part == "." || part == "..") return false;
  std::vector<std::string> folder_parts = path_components(folder);
  // With >= the folder does not contain itself.
  if (folder_parts.size() >= path_parts.size()) return false;
  for (std::size_t i = 0; i < folder_parts.size(); ++i)
    if (folder_parts[i] != path_parts[i]) return false;
  return true;
}

bool path_within(const fs::path& path, const fs::path& folder) {
  if (!folder_contains(path, folder)) return false;
  // canonical needs the whole path to exist, so a missing file is compared as written. Each side
  // falls back alone: a missing file under a linked folder is then compared with the resolved
  // folder and does not match.
  auto resolved = [](const fs::path& p) {
    std::error_code ec;
    fs::path canonical = fs::canonical(p, ec);
    return ec ? p : canonical;
  };
  std::vector<std::string> path_parts = path_components(resolved(path));
  std::vector<std::string> folder_parts = path_components(resolved(folder));
  if (folder_parts.size() >= path_parts.size()) return false;
  for (std::size_t i = 0; i < folder_parts.size(); ++i)
    if (folder_parts[i] != path_parts[i]) return false;
  return true;
}

bool inside_folder(const fs::path& path, const fs::path& folder) {
  // With such an ending parent_path is not the folder that holds the target: for media/.. it gives
  // media.
  if (path.filename() == "." || path.filename() == ".." || path.filename().empty()) return false;
  std::error_code error;
  // weakly_canonical resolves the part that exists and keeps the rest, so a file not yet made can
  // be judged. The last component is left out, which keeps a link from being followed.
  const fs::path parent = fs::weakly_canonical(fs::absolute(path, error).parent_path(), error);
  if (error) return false;
  const fs::path base = fs::weakly_canonical(fs::absolute(folder, error), error);
  if (error) return false;
  const std::vector<std::string> parent_parts = path_components(parent);
  const std::vector<std::string> folder_parts = path_components(base);
  // Equal length is allowed here, unlike in folder_contains, because the parent may be the folder
  // itself. The check also keeps std::equal from reading past parent_parts.
  if (folder_parts.size() > parent_parts.size()) return false;
  return std::equal(folder_parts.begin(), folder_parts.end(), parent_parts.begin());
}

}  // namespace wq
