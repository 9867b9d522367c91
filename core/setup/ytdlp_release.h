#pragma once
// Bringing the bin folder's yt-dlp to the project's latest release: the
// release's checksum list must carry the release key's signature, and the
// copy is replaced only by a download whose SHA-256 equals the list's entry.
// Files in bin: "yt-dlp.part" while downloading, "yt-dlp.new" once verified
// (mode 0755), then renamed over "yt-dlp".

#include <atomic>
#include <filesystem>
#include <functional>

#include "core/base/error.h"
#include "core/net/http_agent.h"
#include "core/setup/setup_progress.h"
#include "core/setup/setup_sources.h"

namespace wq {

enum class YtDlpFetch { up_to_date, installed };

// Reports "Checking yt-dlp's release signature", then for a download
// "Downloading yt-dlp" after every read and "yt-dlp matches its signed
// SHA-256 · installing" (one file of unknown size: totals none, part 1 of 1).
// A copy that is missing or unreadable counts as different. Fails with the
// network's, the signature check's or the download's error, leaving the copy
// in bin untouched; with "install {path}" when the final rename fails.
Result<YtDlpFetch> fetch_signed_ytdlp(HttpAgent& agent, const SetupSources& sources,
                                      const std::filesystem::path& bin, const std::atomic<bool>& cancel,
                                      const std::function<void(const SetupProgress&)>& report);

}  // namespace wq
