#pragma once
// The settings page's yt-dlp update: the latest signed release replaces the
// bin folder's copy when they differ (or installs one when there is none),
// and the answer names the version the copy now reports.

#include <filesystem>
#include <string>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/net/http_agent.h"
#include "core/setup/setup_sources.h"

namespace wq {

// "Updated yt-dlp to {version} · signature and SHA-256 checked", or
// "yt-dlp {version} is up to date · …" when the copy already matched; the
// version is what "yt-dlp --version" prints, trimmed. Sends
// `yt-dlp-progress` for every step and every read of the download. Not
// cancellable; a stalled download ends by the agent's stall limit. A
// failure on the network is one sentence naming the host.
Result<std::string> update_ytdlp_files(HttpAgent& agent, const SetupSources& sources,
                                       const std::filesystem::path& bin, EventSink& events);

}  // namespace wq
