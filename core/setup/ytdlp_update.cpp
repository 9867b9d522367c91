/*
 * Runs the signed fetch, passes its progress on as events, then starts the program in bin to learn
 * the version for the answer. The fetch's outcome only picks the wording, as the version is asked
 * for either way. A failed fetch returns before that, with network failures sorted out first.
 */
#include "core/setup/ytdlp_update.h"

#include <atomic>
#include <chrono>

#include "core/base/utf8.h"
#include "core/base/white_space.h"
#include "core/net/host_failure.h"
#include "core/process/run_collected.h"
#include "core/setup/download_verified.h"
#include "core/setup/release_signature.h"
#include "core/setup/setup_progress.h"
#include "core/setup/ytdlp_release.h"
#include "core/tools/tool_location.h"

namespace wq {

Result<std::string> update_ytdlp_files(HttpAgent& agent, const SetupSources& sources,
                                       const std::filesystem::path& bin, EventSink& events) {
  if (!sources.ytdlp_downloadable())
    return fail("Wrenquill has no checked download of yt-dlp for this system, so it can't update it.");
  // The fetch needs a cancel flag to watch; this one is const and stays false.
  const std::atomic<bool> never_canceled{false};
  auto fetched = fetch_signed_ytdlp(agent, sources, bin, never_canceled, [&](const SetupProgress& progress) {
    send_ytdlp_progress(events, progress);
  });
  if (!fetched && failed_on_the_network(fetched.error()))
    return fail(connection_sentence("Couldn't update the video downloader", fetched.error().message()));
  // Errors that unchecked_sentence has words for are told that way, the others pass on unchanged.
  if (!fetched) {
    if (auto unchecked = unchecked_sentence(fetched.error())) return fail(std::move(*unchecked));
    return fail(std::move(fetched.error()));
  }
  ToolCommand command = tool_command(managed_ytdlp_path(bin));
  command.arg("--version");
  auto run = run_collected(std::move(command), nullptr, std::chrono::seconds(60));
  if (!run) return fail(std::move(run.error()).context("run yt-dlp --version"));
  // Trimming drops the line end that would split the sentence; blank output leaves an empty
  // version and is no failure.
  const std::string version(trim_ascii_space(lossy_utf8(run->out)));
  const char* checked = " \u00b7 signature and SHA\u2011256 checked";
  if (*fetched == YtDlpFetch::installed) return "Updated yt-dlp to " + version + checked;
  return "yt-dlp " + version + " is up to date" + checked;
}

}  // namespace wq
