/*
 * Runs explain_downloader_error over a table of printed outputs and compares each answer word for
 * word, leaving without_script_runtime at its default of false. Rows that mention two causes
 * settle which one wins, and the later rows cover text that is passed on after the prefix.
 */
#include "core/fetch/downloader_error.h"

#include <gtest/gtest.h>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

const std::string kMembers =
    "That video is only for channel members or subscribers, so Wrenquill can't get it.";
// Shared by HTTP 404, HTTP 410 and yt-dlp's own "Video unavailable" wording.
const std::string kGone = "That video isn't available. It may have been deleted or made private.";
// Expected for a timeout and for a failed name lookup. The timeout row is capitalized, so letter
// case must not decide.
const std::string kConnect = "Couldn't connect. Check your internet connection and try again.";

TEST(DownloaderError, PicksTheSentenceForEachCause) {
  // Fixes the home folder, because the row with /home/ann/lib/x.part expects it shortened to
  // ~/lib/x.part on whatever machine the test runs.
  testing::ScopedEnv home("HOME", "/home/ann");
  // A 403 wins over "private" and "sign in" in the same line, and "private" wins over "sign in". A
  // status without a sentence of its own (418) is passed on. The "[site] id: " prefix goes only
  // when the id is one word, and only from the first error line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ERROR: [site] xyz: This video is members-only", kMembers},
      {"WARNING: x\nERROR: [youtube] abc: HTTP Error 403: Forbidden\n", std::string(kSiteRefusedDownload)},
      {"ERROR: unable to download: http error 403 (private video, sign in to view)",
       std::string(kSiteRefusedDownload)},
      {"ERROR: HTTP Error 404: Not Found", kGone},
      {"ERROR: HTTP Error 410: Gone", kGone},
      {"ERROR: HTTP Error 429: Too Many Requests",
       "The site is limiting downloads right now. Try again in a little while."},
      {"ERROR: HTTP Error 503: Service Unavailable",
       "The site is having problems right now. Try again later."},
      {"ERROR: HTTP Error 418: I'm a teapot", "Couldn't get this video: HTTP Error 418: I'm a teapot"},
      {"ERROR: HTTP Error 4", "Couldn't get this video: HTTP Error 4"},
      {"ERROR: [generic] Unsupported URL: https://example.com/",
       "Wrenquill can't use that link: it isn't a site the video downloader knows. Paste a link to a video "
       "page."},
      {"yt-dlp: error: no such option: --no-plugin-dirs",
       "The video downloader is out of date. Update it in Settings, then try again."},
      {"ERROR: [youtube] id: Private video. Sign in to view", "That video is private."},
      {"ERROR: Sign in to confirm your age", "That video is age-restricted, so Wrenquill can't get it."},
      {"ERROR: Sign in to confirm you're not a bot",
       "YouTube is asking to check that you're not a bot. Try again in a little while."},
      {"ERROR: Use --cookies-from-browser",
       "That site wants you signed in to get this video, and Wrenquill doesn't sign in to sites."},
      {"ERROR: [youtube] id: Requested format is not available",
       "That video has no audio Wrenquill can download."},
      {"ERROR: [youtube] id: Video unavailable. This video has been removed", kGone},
      {"ERROR: Connection Timed Out", kConnect},
      {"ERROR: [Errno -3] Temporary failure in name resolution", kConnect},
      {"ERROR: [site] two words: rest", "Couldn't get this video: two words: rest"},
      {"ERROR: [site] id: first\nERROR: [other] id2: second",
       "Couldn't get this video: first\n[other] id2: second"},
      {"ERROR: cannot write /home/ann/lib/x.part", "Couldn't get this video: cannot write ~/lib/x.part"},
      // Without error lines only the last three lines count.
      {"members-only\na\nb\nc", "Couldn't get this video: a\nb\nc"},
      {"", "Couldn't get this video: "},
  };
  // Prints the output on a mismatch, since the expected sentence alone may belong to several rows.
  for (const auto& [output, sentence] : cases)
    EXPECT_EQ(explain_downloader_error(output), sentence) << output;
}

}  // namespace
}  // namespace wq
