/*
 * Turns yt-dlp's output into one sentence for the user. The error lines are picked out, freed of
 * their site prefix and lowered, then tried against the script-runtime hints, HTTP statuses and
 * keyword groups in that order. The first match wins, so the order of these steps and of the
 * groups decides which sentence a message with several clues gets. If nothing matches, the message
 * itself is shown.
 */
#include "core/fetch/downloader_error.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "core/base/lower_case.h"
#include "core/process/stderr_tail.h"

namespace wq {

namespace {

struct KeywordGroup {
  std::vector<std::string_view> keywords;
  std::string_view sentence;
};

// Keywords must be lower case, as they are searched for in lowered text. Earlier groups win: a
// message with both "video is private" and "log in to" gets the sentence about a private video.
// The views point at string literals, so they stay valid after the call.
const std::vector<KeywordGroup>& keyword_groups() {
  static const std::vector<KeywordGroup> groups = {
      {{"unsupported url", "is not a valid url", "no suitable extractor"},
       "Wrenquill can't use that link: it isn't a site the video downloader knows. Paste a link to a video "
       "page."},
      {{"no such option"}, "The video downloader is out of date. Update it in Settings, then try again."},
      {{"private video", "video is private"}, "That video is private."},
      {{"members-only", "join this channel", "subscriber-only", "subscribers-only",
        "only available to subscribers"},
       "That video is only for channel members or subscribers, so Wrenquill can't get it."},
      {{"confirm your age", "age-restricted", "age restricted"},
       "That video is age-restricted, so Wrenquill can't get it."},
      {{"not a bot"}, "YouTube is asking to check that you're not a bot. Try again in a little while."},
      {{"--cookies", "logged-in", "log in to", "login required", "sign in to view"},
       "That site wants you signed in to get this video, and Wrenquill doesn't sign in to sites."},
      {{"requested format is not available"}, "That video has no audio Wrenquill can download."},
      {{"video unavailable", "video is unavailable", "has been removed", "does not exist",
        "no longer available"},
       "That video isn't available. It may have been deleted or made private."},
      {{"timed out", "name resolution", "failed to resolve", "network is unreachable", "connection refused",
        "connection reset"},
       "Couldn't connect. Check your internet connection and try again."},
  };
  return groups;
}

// The lines are views into `text`, which must outlive them. A "\r" before the line break is
// dropped, and text ending in a line break yields a last empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// Joins the messages of all lines that start with "ERROR: ", without those 7 characters. Only when
// there is no such line does it fall back on the tail of the output.
std::string error_summary(std::string_view output) {
  std::string joined;
  // Kept apart from `joined`, which can still be empty after an error line without a message.
  bool any = false;
  for (std::string_view line : split_lines(output)) {
    if (!line.starts_with("ERROR: ")) continue;
    if (any) joined += '\n';
    joined += line.substr(7);
    any = true;
  }
  if (any) return hide_home_dir(joined);
  return stderr_tail(output, 3);
}

// yt-dlp starts its messages with "[site] id: "; the bracketed site and an
// identifier without spaces before ": " say nothing to the user.
std::string strip_site_prefix(std::string summary) {
  if (!summary.starts_with('[')) return summary;
  // "[youtube] abc: Private video" becomes "abc: Private video" here and "Private video" below. A
  // part with spaces before the colon, as in "Unable to open: x", is kept because it belongs to
  // the message.
  if (const auto close = summary.find("] ", 1); close != std::string::npos) summary.erase(0, close + 2);
  if (const auto colon = summary.find(": ");
      colon != std::string::npos && summary.substr(0, colon).find(' ') == std::string::npos)
    summary.erase(0, colon + 2);
  return summary;
}

// The sentence for an HTTP status, when it is one with a sentence.
std::optional<std::string_view> status_sentence(const std::string& lower) {
  static constexpr std::string_view marker = "http error ";
  const auto at = lower.find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string_view after = std::string_view(lower).substr(at + marker.size());
  // Ends the text where the marker comes up again, so the digits of a later error aren't read as
  // part of this one.
  after = after.substr(0, after.find(marker));
  if (after.size() < 3) return std::nullopt;
  // The three bytes must end on a character boundary: the fourth byte may
  // not continue a multi-byte character.
  if (after.size() > 3 && (static_cast<unsigned char>(after[3]) & 0xC0) == 0x80) return std::nullopt;
  // For "http error 404: not found" this is "404". Anything but digits after an optional plus sign
  // means there is no status to explain.
  std::string_view digits = after.substr(0, 3);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned status = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    status = status * 10 + static_cast<unsigned>(c - '0');
  }
  if (status == 403) return kSiteRefusedDownload;
  if (status == 404 || status == 410)
    return "That video isn't available. It may have been deleted or made private.";
  if (status == 429) return "The site is limiting downloads right now. Try again in a little while.";
  if (status >= 500 && status <= 599) return "The site is having problems right now. Try again later.";
  // Other statuses, such as 401, are left to the keyword groups.
  return std::nullopt;
}

// What yt-dlp says of a YouTube video when no script runtime solved its
// challenges: the formats that needed one are gone.
bool runtime_would_help(const std::string& lower) {
  for (std::string_view words : {"requested format is not available", "only images are available",
                                 "javascript", "js runtime", "challenge", "signature"})
    if (lower.find(words) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string explain_downloader_error(std::string_view output, bool without_script_runtime) {
  // Logs the end of the raw output, since the sentence returned below drops the details.
  std::fprintf(stderr, "yt-dlp: %s\n", stderr_tail(output, 10).c_str());
  const std::string summary = error_summary(output);
  const std::string stripped = strip_site_prefix(summary);
  const std::string lower = lower_case_text(stripped);
  // Tested on the summary because the stripped text has lost the site name. The bracket is left
  // open so that longer names starting with "youtube" match too.
  const bool youtube_without_runtime = without_script_runtime && summary.starts_with("[youtube");
  // Has to come before the keyword groups, where "requested format is not available" would be
  // explained as a video without audio.
  if (youtube_without_runtime && runtime_would_help(lower)) return std::string(kYoutubeHelperMissing);
  if (auto sentence = status_sentence(lower)) return std::string(*sentence);
  for (const KeywordGroup& group : keyword_groups())
    for (std::string_view keyword : group.keywords)
      if (lower.find(keyword) != std::string::npos) return std::string(group.sentence);
  // Tried again without the hint words, but only now, so that a private or deleted video still
  // gets its own sentence.
  if (youtube_without_runtime) return std::string(kYoutubeHelperMissing);
  // Uses the stripped text rather than the lowered one, to keep the message's own capitals.
  return "Couldn't get this video: " + stripped;
}

}  // namespace wq
