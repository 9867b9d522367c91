#pragma once
// The facts of a VOD to add, as link resolution or a local file gives them.
// `platform` and `platform_id` together identify a VOD in the library. The
// record carries facts only: no file path and no state. The library inserts
// the fields in this order.

#include <optional>
#include <string>

namespace wq {

struct VodInfo {
  // "youtube", "twitch", "kick", or for any other site yt-dlp's extractor
  // key in lower case (empty when yt-dlp names none).
  std::string platform;
  std::string platform_id;                   // the site's own id of the video
  std::string url;                           // the video's page
  std::string title;                         // "Untitled" when the source has none
  std::optional<std::string> channel;        // display name
  std::optional<std::string> channel_login;  // handle or login
  std::optional<std::string> channel_url;    // the channel's page
  std::optional<double> duration;            // seconds
  std::optional<std::string> thumbnail;      // address of a preview picture
  std::optional<std::string> published;      // upload date, YYYY-MM-DD
  std::optional<std::string> started_at;     // live start, UTC, YYYY-MM-DDTHH:MM:SSZ

  bool operator==(const VodInfo&) const = default;
};

}  // namespace wq
