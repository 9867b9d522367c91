/*
 * Asks a VOD's site for its channel and writes the login and page address into the VOD's row. A
 * refresh claims the VOD in the RefreshSet, reads the row under the write lock, asks the site
 * without it, then locks again to store the answer and read the row back. ask_site chooses the
 * source by platform, with yt-dlp as the general fallback. Answers from Twitch, Kick and yt-dlp
 * count only if their video id matches the stored one.
 */
#include "core/vod_library/refresh_details.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/base/json_text.h"
#include "core/fetch/kick.h"
#include "core/fetch/resolve_link.h"
#include "core/fetch/twitch_gql.h"
#include "core/fetch/vod_info_from_ytdlp.h"
#include "core/fetch/web_link.h"
#include "core/fetch/youtube_oembed.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/tools/tool_location.h"
#include "core/vod_library/add_vod.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_intake.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// Either part may be missing. Twitch gives a login and no address, for example, and the stored
// address then stays.
struct ChannelDetails {
  std::optional<std::string> login;
  std::optional<std::string> url;
};

// The empty check is needed because all_of is true for an empty range.
bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names the probe file. A clock before 1970 gives 0 instead of a negative count wrapped to a huge
// number.
uint64_t now_nanoseconds() {
  const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}

// The owner's login of a Twitch video from the GraphQL endpoint; none for a
// bad id or any failure (yt-dlp is asked then).
std::optional<std::string> twitch_owner_login(std::string_view platform_id, HttpAgent& agent) {
  // For "v" alone find_first_not_of gives npos; the min turns that into the length, so substr
  // answers an empty text instead of throwing.
  const std::string_view stripped =
      platform_id.substr(std::min(platform_id.find_first_not_of('v'), platform_id.size()));
  if (!digits(stripped)) return std::nullopt;
  // Takes off one "v" at most. "v123456" becomes "123456", while "vv123456" passes the check above
  // but leaves "v123456" here and is refused below.
  const std::string_view id = platform_id.starts_with('v') ? platform_id.substr(1) : platform_id;
  if (!digits(id)) return std::nullopt;
  // Stays false: a refresh has no way to be canceled, but the request wants a flag.
  const std::atomic<bool> never{false};
  nlohmann::json body = nlohmann::json::object();
  body["query"] = "query($id: ID!) { video(id: $id) { id owner { login } } }";
  body["variables"] = {{"id", std::string(id)}};
  const auto answer = twitch_gql_request(body, never, agent);
  if (!answer) return std::nullopt;
  const nlohmann::json* video = json_at(*answer, "/data/video");
  if (!video || !video->is_object() || video->empty()) return std::nullopt;
  // A missing id compares unequal as well, so an answer that doesn't say which video it describes
  // is dropped.
  if (json_string_at(*video, "/id") != id) return std::nullopt;
  const auto login = json_string_at(*video, "/owner/login");
  if (!login || login->empty()) return std::nullopt;
  return std::string(*login);
}

// yt-dlp on the stored link, checked first as a pasted link is: the details
// it gives, as long as they describe this VOD.
Result<ChannelDetails> details_from_ytdlp(const fs::path& root, const YtDlpTool& ytdlp,
                                          const VodRecord& vod) {
  auto link = check_web_link(vod.url);
  if (!link) return fail(std::move(link.error()));
  std::error_code made;
  fs::create_directories(work_dir(root), made);
  if (made) return fail(system_error(made.value()).context("create " + work_dir(root).string()));
  const fs::path probe = probe_json_path(root, now_nanoseconds());
  const std::atomic<bool> never{false};
  auto info = resolve_link(ytdlp, *link, probe, never);
  // Removed before the result is looked at, so neither a success nor a failure leaves a probe
  // behind.
  std::error_code ignored;
  fs::remove(probe, ignored);
  if (!info) return fail(std::move(info.error()));
  // The link may lead to a different video by now, whose channel must not be written into this
  // row.
  if (info->platform != vod.platform || info->platform_id != vod.platform_id)
    return fail(std::string(kAnotherVideo));
  return ChannelDetails{info->channel_login, info->channel_url};
}

Result<ChannelDetails> ask_site(const fs::path& root, const YtDlpTool& ytdlp, const VodRecord& vod,
                                HttpAgent& gql_agent) {
  const std::atomic<bool> never{false};
  if (vod.platform == "twitch") {
    // Without a login nothing is returned here, and control runs on to yt-dlp at the end.
    if (auto login = twitch_owner_login(vod.platform_id, gql_agent))
      return ChannelDetails{std::move(login), {}};
  } else if (vod.platform == "youtube") {
    // An id of the wrong form or a failed oEmbed request also falls through to yt-dlp.
    if (is_youtube_id(vod.platform_id))
      if (auto channel = youtube_channel_by_oembed(vod.platform_id, never))
        return ChannelDetails{channel->handle, same_site_url(channel->author_url, vod.url)};
  } else if (vod.platform == "kick" && parse_kick_vod_link(vod.url)) {
    // Once the link parses as a Kick VOD, Kick's failure is the answer and yt-dlp isn't tried.
    // Kick links of another form go to yt-dlp.
    auto kick = kick_vod_info(vod.url, never);
    if (!kick) return fail(std::move(kick.error()));
    if (kick->info.platform_id != vod.platform_id) return fail(std::string(kAnotherVideo));
    std::optional<std::string> page;
    if (kick->info.channel_url) page = same_site_url(*kick->info.channel_url, vod.url);
    return ChannelDetails{kick->info.channel_login, std::move(page)};
  }
  return details_from_ytdlp(root, ytdlp, vod);
}

}  // namespace

// Checks and claims in one step under the lock, so of two callers with the same id just one gets
// true.
bool RefreshSet::begin(int64_t vod_id) {
  std::lock_guard lock(mutex_);
  return ids_.insert(vod_id).second;
}

void RefreshSet::end(int64_t vod_id) {
  std::lock_guard lock(mutex_);
  ids_.erase(vod_id);
}

bool RefreshSet::running(int64_t vod_id) const {
  std::lock_guard lock(mutex_);
  return ids_.contains(vod_id);
}

Result<std::optional<VodRecord>> refresh_vod_details(const RefreshPlace& place, int64_t vod_id,
                                                     HttpAgent& gql_agent) {
  // The guard below is made only after a successful claim; a call turned away here must not end
  // the claim of the refresh that is running.
  if (!place.running.begin(vod_id)) return std::optional<VodRecord>();
  struct Ends {
    RefreshSet& set;
    int64_t id;
    // Frees the VOD on each return below, the failures included; otherwise it could not be
    // refreshed again.
    ~Ends() { set.end(id); }
  } ends{place.running, vod_id};

  const fs::path root = place.db.paths.root;
  const auto ytdlp = locate_ytdlp(bin_dir(root));
  if (!ytdlp) return fail(std::string(kDownloaderMissing));
  auto stored = [&] {
    std::lock_guard lock(place.write_lock);
    return get_vod(place.db, vod_id);
  }();
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return fail(std::string(kVodGone));
  const VodRecord& vod = **stored;
  // A source path counts whatever the platform says, so a Twitch VOD with a file of its own is
  // refused too.
  if (vod.source_path || vod.platform == "local") return fail(std::string(kNoSiteToAsk));

  WQ_TRY(const ChannelDetails details, ask_site(root, *ytdlp, vod, gql_agent));

  // The update and the reading back share one hold of the lock, so no other writer that takes it
  // comes between them.
  auto record = [&]() -> Result<std::optional<VodRecord>> {
    std::lock_guard lock(place.write_lock);
    WQ_CHECK(update_channel_details(place.db, vod_id, details.login, details.url));
    return get_vod(place.db, vod_id);
  }();
  if (!record) return fail(std::move(record.error()));
  // The VOD can be removed while its site is being asked, so its row is checked a second time.
  if (!*record) return fail(std::string(kVodGone));
  mark_partial_download(**record, root);
  // Sent after the row is stored, so a refresh that fails sends no event.
  emit_vod(place.events, **record);
  return record;
}

}  // namespace wq
