#pragma once
// Asking a VOD's site again who streamed it: the channel's login and page
// address, stored in the VOD's row where the site gives them. Twitch's
// GraphQL endpoint, YouTube's oEmbed or Kick's own API first, by the VOD's
// site; yt-dlp on the VOD's link otherwise (and when Twitch or YouTube fail).
//
// Blocking (site requests, yt-dlp): run it on the blocking pool. The
// library's write connection is locked only to read the VOD and to store
// what was learned; no site is asked under it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/net/http_agent.h"
#include "core/store/library_db.h"
#include "core/vods/vod_record.h"

namespace wq {

inline constexpr std::string_view kVodGone = "That VOD is gone.";
inline constexpr std::string_view kNoSiteToAsk = "A file on this computer has no site to ask.";
inline constexpr std::string_view kAnotherVideo = "The site answered with another video, so nothing changed.";

// The VODs whose refresh runs now: one refresh per VOD at a time.
// Thread-safe.
class RefreshSet {
 public:
  // False when the VOD's refresh already runs.
  bool begin(int64_t vod_id);
  void end(int64_t vod_id);
  bool running(int64_t vod_id) const;

 private:
  mutable std::mutex mutex_;
  std::set<int64_t> ids_;
};

struct RefreshPlace {
  std::mutex& write_lock;
  LibraryDb& db;  // the write connection, guarded by `write_lock`
  RefreshSet& running;
  EventSink& events;
};

// Refreshes the VOD's channel details, sends its `vod` event and answers its
// record; none, at once, while another refresh of it runs. Fails with the
// downloader missing (checked first), `kVodGone`, `kNoSiteToAsk`,
// `kAnotherVideo`, Kick's or yt-dlp's own failures, or the link check's
// refusal of a stored link yt-dlp would be handed. `gql_agent` carries
// Twitch's question.
Result<std::optional<VodRecord>> refresh_vod_details(const RefreshPlace& place, int64_t vod_id,
                                                     HttpAgent& gql_agent = shared_agent());

}  // namespace wq
