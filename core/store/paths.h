#pragma once
// Where the library keeps what it stores on disk. Every path of a library file
// is built here; no other code joins library folder names by itself.
//
// Two folders: `app_data_dir` holds the database (library.sqlite, its -wal and
// -shm files, its backup copies) and the small JSON files; `root` holds media,
// work, cache and output folders. The path builders never touch the disk and
// cannot fail. All functions are stateless and safe on any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace wq {

struct LibraryPaths {
  std::filesystem::path app_data_dir;
  std::filesystem::path root;
  // The user's Videos folder joined with "Wrenquill"; absent when the Videos
  // folder cannot be resolved.
  std::optional<std::filesystem::path> videos_dir;
};

// ---- path builders ----

// <app_data_dir>/library.sqlite
std::filesystem::path library_db_path(const std::filesystem::path& app_data_dir);
// <folder>/library-v<version>.sqlite: the copy kept before an upgrade to a
// newer format, beside the database.
std::filesystem::path library_backup_path(const std::filesystem::path& folder, int version);
// Whether a file name is that of a backup copy: "library-v", a decimal 32-bit
// signed integer (optional sign, digits only), ".sqlite".
bool is_library_backup_name(std::string_view file_name);
// <app_data_dir>/settings.json
std::filesystem::path settings_path(const std::filesystem::path& app_data_dir);
// <app_data_dir>/choices.json: the page's kept choices.
std::filesystem::path choices_path(const std::filesystem::path& app_data_dir);
// <app_data_dir>/layers.json: the timeline layers.
std::filesystem::path layers_path(const std::filesystem::path& app_data_dir);
// <app_data_dir>/channel.json: the command channel handed to a window-less run.
std::filesystem::path channel_file_path(const std::filesystem::path& app_data_dir);
// <app_data_dir>/library.lock: locked by the one program that has the
// library open (library_lock.h).
std::filesystem::path library_lock_path(const std::filesystem::path& app_data_dir);
// <root>/leftovers.json: the files left to delete.
std::filesystem::path leftovers_path(const std::filesystem::path& root);
// <root>/annotations-filter.bin: the last annotations filter downloaded,
// with its ETag in "annotations-filter.etag" beside it.
std::filesystem::path annotations_filter_path(const std::filesystem::path& root);

std::filesystem::path bin_dir(const std::filesystem::path& root);
std::filesystem::path work_dir(const std::filesystem::path& root);
std::filesystem::path media_dir(const std::filesystem::path& root);
std::filesystem::path footage_dir(const std::filesystem::path& root);
std::filesystem::path peaks_dir(const std::filesystem::path& root);
std::filesystem::path received_dir(const std::filesystem::path& root);  // media/received
std::filesystem::path incoming_dir(const std::filesystem::path& root);  // media/received/incoming
std::filesystem::path clips_dir(const std::filesystem::path& root);
// Folders that hold only what one run makes for itself.
std::filesystem::path preview_dir(const std::filesystem::path& root);
std::filesystem::path embed_dir(const std::filesystem::path& root);
std::filesystem::path fp16_model_dir(const std::filesystem::path& root);
// Caches that setup and the background work can download again.
std::filesystem::path models_dir(const std::filesystem::path& root);
std::filesystem::path gpu_dir(const std::filesystem::path& root);          // the GPU add-on
std::filesystem::path gpu_staging_dir(const std::filesystem::path& root);  // gpu.partial
std::filesystem::path emotes_dir(const std::filesystem::path& root);
// emotes/<file name>: an emote picture, or one being written.
std::filesystem::path emote_picture_path(const std::filesystem::path& root, std::string_view file_name);
// emotes/words: the word emote lists and the channels of VODs.
std::filesystem::path word_emotes_dir(const std::filesystem::path& root);
// emotes/words/<file name>
std::filesystem::path word_emotes_path(const std::filesystem::path& root, std::string_view file_name);
std::filesystem::path int8_model_dir(const std::filesystem::path& root);

// work/<vod id>, no extension: callers append "." and the extension.
std::filesystem::path work_path_for(const std::filesystem::path& root, std::int64_t vod_id);
// work/chat-<vod id>, no extension: the base of a chat run's work files.
std::filesystem::path chat_work_base(const std::filesystem::path& root, std::int64_t vod_id);
// work/<vod id>.<ext>
std::filesystem::path work_file_with_ext(const std::filesystem::path& root, std::int64_t vod_id,
                                         std::string_view ext);
// media/<vod id>, no extension.
std::filesystem::path media_path_for(const std::filesystem::path& root, std::int64_t vod_id);
// media/<vod id>.<ext>
std::filesystem::path media_file_with_ext(const std::filesystem::path& root, std::int64_t vod_id,
                                          std::string_view ext);
// media/received/<vod id>.<ext>
std::filesystem::path received_file_path(const std::filesystem::path& root, std::int64_t vod_id,
                                         std::string_view ext);
// work/<vod id>.s<stretch id>, no extension.
std::filesystem::path stretch_audio_path(const std::filesystem::path& root, std::int64_t vod_id,
                                         std::int64_t stretch_id);
// work/<vod id>.info.json
std::filesystem::path info_json_path(const std::filesystem::path& root, std::int64_t vod_id);
// work/footage-<vod id>.info.json
std::filesystem::path footage_info_json_path(const std::filesystem::path& root, std::int64_t vod_id);
// footage/<key>.mkv: finished footage, named by its footage key.
std::filesystem::path footage_file_path(const std::filesystem::path& root, std::string_view key);
// footage/<key>.part.mkv: the same file during the last steps of its download.
std::filesystem::path footage_part_file_path(const std::filesystem::path& root, std::string_view key);
// work/probe-<n>.json
std::filesystem::path probe_json_path(const std::filesystem::path& root, std::uint64_t n);
// thumbs/<file name>
std::filesystem::path thumb_path(const std::filesystem::path& root, std::string_view file_name);
// clips/<clip id>
std::filesystem::path clip_dir(const std::filesystem::path& root, std::int64_t clip_id);
// clip-thumbs/<clip id>.png
std::filesystem::path clip_thumb_path(const std::filesystem::path& root, std::int64_t clip_id);
// storyboards/<vod id>-<h>.sb, h = 16 lowercase hex digits of the FNV-1a hash
// of the key's text (callers pass the media file the storyboard is made from).
std::filesystem::path storyboard_path(const std::filesystem::path& root, std::int64_t vod_id,
                                      const std::filesystem::path& key);
// The 64-bit FNV-1a hash of the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);
// clips/<clip id>.<ext>, or clips/<clip id>-<make>.<ext> for a make number other than 0.
std::filesystem::path render_file_path(const std::filesystem::path& root, std::int64_t clip_id,
                                       std::optional<std::int64_t> make, std::string_view ext);
// The library's own entries under a root, in the order they are moved together:
// media, thumbs, peaks, storyboards, footage, clips, leftovers.json, clip-thumbs, work.
std::vector<std::filesystem::path> library_entries(const std::filesystem::path& root);

// Creates app_data_dir, root, bin, models, work and thumbs (with parents), in
// this order, and leaves app_data_dir and root open to their owner only
// (0700); the first failure is returned.
Result<void> create_library_dirs(const LibraryPaths& paths);

// ---- text helpers ----

// A stored file extension as the library accepts it: 1 to 10 ASCII letters or
// digits, lowered; anything else counts as no extension.
std::optional<std::string> usable_extension(std::string_view ext);

// The path as UTF-8 text, every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The path as messages show it: the home folder ($HOME) as "~", compared
// component by component.
std::string home_relative_path(const std::filesystem::path& path);

// The components of a path as this system splits it: repeated separators and
// "." components other than a leading one do not count.
std::vector<std::string> path_components(const std::filesystem::path& path);

// ---- containment ----

// Whether an absolute path without "." or ".." components lies strictly inside
// the folder, compared component by component, as written.
bool folder_contains(const std::filesystem::path& path, const std::filesystem::path& folder);
// folder_contains both as written and after resolving links (each side falling
// back to itself when it cannot be resolved, e.g. because it does not exist).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);
// Whether `path` lies inside `folder` once links are resolved on both sides:
// the folder, and every folder above the path's last component (a link
// inside the folder lies inside it, wherever it leads). A side that cannot be
// resolved is never inside.
bool inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace wq
