#pragma once
// Streaming a download into a file under a temporary name. The temporary
// file is removed on every failure (cancel included), so nothing half
// written is left behind.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/base/error.h"
#include "core/net/client_request.h"

namespace wq {

// Called with the bytes written so far after each block.
using DownloadProgress = std::function<void(std::uint64_t bytes_done)>;

// Writes the reader's body to `temporary` (created or truncated), calling
// `on_progress` after each block. A body longer than `limit` (when given)
// fails with "{url without query} is larger than expected" as soon as it
// passes the limit. On any failure the temporary file is removed and the
// error answered ("write {path}" context for disk errors). Answers the
// number of bytes written; the caller checks and renames.
Result<std::uint64_t> stream_to_file(DownloadReader& reader, const std::filesystem::path& temporary,
                                     const DownloadProgress& on_progress = {},
                                     std::optional<std::uint64_t> limit = std::nullopt,
                                     std::string_view url = {});

// Downloads `url` to `final_path`: the body goes to the final path followed
// by ".part" and is renamed into place once complete. A body longer than
// `limit` (when given) fails with "{} is larger than expected".
Result<std::uint64_t> download_to_file(HttpAgent& agent, std::string_view url,
                                       const std::filesystem::path& final_path,
                                       const std::atomic<bool>& cancel,
                                       const DownloadProgress& on_progress = {},
                                       std::optional<std::uint64_t> limit = std::nullopt);

}  // namespace wq
