#pragma once
// The media server's two file routes: "/<media token>/<vod id>" serves the
// file a VOD plays from, "/<footage token>/footage/<key>" the footage of a
// key (the growing file of the download in progress, a finished download
// still in the work folder, or the footage folder's file). Only ids and keys
// reach the file system: a target with any other character is a 404 before
// any disk access.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/footage/footage_key.h"
#include "desktop/http/http_request.h"
#include "desktop/http/http_response.h"
#include "desktop/media_server/media_server.h"

namespace wq {

// Where the routes find files; the subsystem's route reads them from the
// application's state, tests give their own.
struct MediaFileSources {
  std::filesystem::path root;  // the library root
  // The file the VOD plays from; none when there is none or it can't be read.
  std::function<std::optional<std::string>(std::int64_t vod_id)> vod_file;
  // A copy of the footage download in progress.
  std::function<std::optional<RunningFootage>()> running_footage;
};

// The answer for a target of either route, none for any other target.
std::optional<HttpResponse> serve_media_files(const MediaFileSources& sources,
                                              const MediaHandlerState& server, const HttpRequest& request);

// The fetching subsystem's media route, over the application's state.
std::optional<HttpResponse> media_file_route(const MediaHandlerState& server, const HttpRequest& request);

}  // namespace wq
