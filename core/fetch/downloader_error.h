#pragma once
// The one sentence the user sees when yt-dlp fails. yt-dlp's own wording is
// long and technical; its error lines are picked out, the common causes
// (an HTTP status, an unknown site, an outdated downloader, private,
// members-only or age-restricted videos, a bot check, a sign-in wall, a
// missing format, a deleted video, a network failure) get a fixed plain
// sentence, and anything else is passed on after a short prefix.

#include <string>
#include <string_view>

namespace wq {

// The sentence for HTTP 403. The yt-dlp download compares errors with it
// exactly to decide on its one retry with a fresh description.
inline constexpr std::string_view kSiteRefusedDownload =
    "The site refused the download. Updating the video downloader in Settings often fixes this.";

// The sentence for a YouTube video yt-dlp couldn't get for want of a
// script runtime: what is missing and where the user gets it.
inline constexpr std::string_view kYoutubeHelperMissing =
    "This YouTube video needs the YouTube helper, which isn't installed. Install it in Settings \u2192 "
    "Updates, then try again.";

// Turns what a failed yt-dlp run printed (lines separated by "\n") into one
// sentence. Also writes the last ten non-blank lines to standard error as a
// diagnostic. Never fails. `without_script_runtime`: yt-dlp ran without
// one, so a YouTube failure that a missing runtime explains (no format left
// to download, a challenge or signature unsolved, or no cause of its own)
// is kYoutubeHelperMissing.
std::string explain_downloader_error(std::string_view output, bool without_script_runtime = false);

}  // namespace wq
