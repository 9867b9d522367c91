/*
 * Turns a request target into a file on disk and answers with it. media_file_route builds the file
 * sources from the application's state and passes them on; serve_media_files matches the target's
 * prefix, footage first, then checks the key or id before asking where its file is. There, no
 * response means the target belongs to neither route, while a matched target with a bad id or no
 * file gets an empty 404.
 */
#include "desktop/fetching/media_file_routes.h"

#include <algorithm>
#include <system_error>

#include "core/base/decimal.h"
#include "core/base/file_facts.h"
#include "core/footage/footage_download.h"
#include "core/store/paths.h"
#include "core/vods/vod_files.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/media_server/file_response.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// Digits and dashes only, at least one: the key goes into file names, and without a slash or a dot
// it can't name another folder.
bool is_footage_key(std::string_view key) {
  return !key.empty() && std::ranges::all_of(key, [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

bool is_plain_file(const fs::path& path) {
  auto facts = own_file_facts(path);
  return facts && facts->is_regular;
}

// A finished download still in the work folder: "footage-<key>.<ext>",
// not one of yt-dlp's partial, description or state files.
std::optional<fs::path> downloaded_footage(const fs::path& work, std::string_view key) {
  // The closing dot ends the key, so 7-0-60 doesn't match footage-7-0-60000.webm.
  const std::string stem = "footage-" + std::string(key) + ".";
  std::error_code error;
  // A folder that can't be read ends the loop, which counts as no download found.
  for (fs::directory_iterator entry(work, error), end; !error && entry != end; entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (name.starts_with(stem) && !name.ends_with(".part") && !name.ends_with(".json") &&
        !name.ends_with(".ytdl"))
      return entry->path();
  }
  return std::nullopt;
}

std::optional<fs::path> footage_file(const MediaFileSources& sources, std::string_view key) {
  // The scan of the work folder skips names ending in .part, so a growing file with such a name is
  // found only here.
  if (auto running = sources.running_footage ? sources.running_footage() : std::nullopt)
    if (running->key() == key && is_plain_file(running->part_file)) return running->part_file;
  if (auto downloaded = downloaded_footage(work_dir(sources.root), key)) return downloaded;
  for (const fs::path& path :
       {footage_part_file_path(sources.root, key), footage_file_path(sources.root, key)})
    if (is_plain_file(path)) return path;
  return std::nullopt;
}

}  // namespace

std::optional<HttpResponse> serve_media_files(const MediaFileSources& sources,
                                              const MediaHandlerState& server, const HttpRequest& request) {
  if (auto key = after_prefix(request.target, server.footage_prefix)) {
    if (!is_footage_key(*key)) return HttpResponse::empty(404);
    auto file = footage_file(sources, *key);
    return file ? serve_file(*file, request) : HttpResponse::empty(404);
  }
  auto id_text = after_prefix(request.target, server.media_prefix);
  if (!id_text) return std::nullopt;
  auto id = parse_int64(*id_text);
  if (!id) return HttpResponse::empty(404);
  auto file = sources.vod_file(*id);
  return file ? serve_file(*file, request) : HttpResponse::empty(404);
}

std::optional<HttpResponse> media_file_route(const MediaHandlerState& server, const HttpRequest& request) {
  if (!server.app) return std::nullopt;
  App& app = *server.app;
  auto core = app.state.get<CoreState>();
  if (!core) return HttpResponse::empty(404);
  MediaFileSources sources{core->paths.root,
                           [&core](std::int64_t vod_id) -> std::optional<std::string> {
                             // A failed library read and a VOD with no file both come out as none,
                             // which the route answers with 404.
                             auto file = core->library.with(
                                 [vod_id](LibraryDb& library) { return vod_media_file(library, vod_id); });
                             return file ? *file : std::nullopt;
                           },
                           [&app]() -> std::optional<RunningFootage> {
                             auto slot = app.state.get<FootageSlot>();
                             return slot ? slot->running() : std::nullopt;
                           }};
  return serve_media_files(sources, server, request);
}

}  // namespace wq
