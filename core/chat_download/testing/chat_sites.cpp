/*
 * Test-side chat server: the add_ methods fill maps keyed by video, clip or channel, and the
 * answer_ methods read them back on the server's threads, with one mutex guarding the maps on both
 * sides. Comments and entries are serialised once when added and kept sorted, so a page is found
 * by binary search and built by joining stored text. Each request passes through the `intercepted`
 * wrapper before its answerer. Construction comes first, since it swaps the endpoints record; code
 * that read the record earlier would still hold the old addresses.
 */
#include "core/chat_download/testing/chat_sites.h"

#include <algorithm>
#include <cmath>

#include "core/base/decimal.h"
#include "core/base/rfc3339.h"

namespace wq::testing {

namespace {

// Answers the first match as raw text, with no percent-decoding. A missing key and a key with an
// empty value both give an empty string, so callers can't tell them apart.
std::string query_value(const std::string& target, const std::string& key) {
  const auto question = target.find('?');
  if (question == std::string::npos) return {};
  std::string_view query = std::string_view(target).substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Matching on the key with its "=" keeps "cursor" from matching "cursors=5".
    if (pair.starts_with(key + "=")) return std::string(pair.substr(key.size() + 1));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return {};
}

FixtureResponse json_answer(std::string body) {
  FixtureResponse response = FixtureResponse::text(std::move(body));
  response.headers.emplace_back("Content-Type", "application/json");
  return response;
}

}  // namespace

Endpoints loopback_endpoints(const std::string& origin, Endpoints base, const std::string& pictures) {
  // Only the emote and emoji hosts follow `pictures`; `kick_images` stays on `origin`. Fields of
  // `base` not assigned below pass through unchanged.
  const std::string& images = pictures.empty() ? origin : pictures;
  base.twitch_gql = origin + "/gql";
  base.twitch_emotes = images + "/twitch-emotes";
  base.kick_api = origin + "/api";
  base.kick_images = origin + "/kick-images";
  base.kick_emotes = images + "/kick-emotes";
  base.youtube_oembed = origin + "/youtube/oembed";
  base.seventv_api = origin + "/7tv";
  base.bttv_api = origin + "/bttv";
  base.ffz_api = origin + "/ffz";
  base.seventv_emotes = images + "/7tv-emotes";
  base.bttv_emotes = images + "/bttv-emotes";
  base.ffz_emotes = images + "/ffz-emotes";
  base.youtube_emoji = images + "/youtube-emoji";
  return base;
}

// The offset is written as a JSON number under node.contentOffsetSeconds, where `add_twitch_video`
// reads it back as the sort key.
nlohmann::json twitch_edge(const std::string& id, double offset, const std::string& author,
                           const std::string& text, const std::string& created_at) {
  return {{"node",
           {{"id", id},
            {"contentOffsetSeconds", offset},
            {"createdAt", created_at},
            {"commenter", {{"displayName", author}}},
            {"message", {{"userColor", "#1E90FF"}, {"fragments", {{{"text", text}, {"emote", nullptr}}}}}}}}};
}

// `created_at` has to parse as RFC 3339 for the entry to take its place in time; `add_kick_vod`
// derives the paging key from it.
nlohmann::json kick_message(const std::string& id, const std::string& created_at, const std::string& author,
                            const std::string& content) {
  return {{"id", id},
          {"created_at", created_at},
          {"content", content},
          {"sender", {{"username", author}, {"identity", {{"color", "#53FC18"}}}}}};
}

// `saved_` is initialised before the body runs, so it holds the record as it was before the swap.
// The handlers capture `this`, so the object must stay in place and outlive the requests.
ChatSites::ChatSites(FixtureHttpServer& server) : server_(server), saved_(endpoints()) {
  set_endpoints(loopback_endpoints(server.url(""), saved_));
  server.route("/gql", intercepted([this](const FixtureRequest& request) { return answer_gql(request); }));
}

// `intercept` is looked up at each request, not when the route is made, so a test can set it after
// adding its chat. It runs without the mutex held, so one that blocks doesn't hold up other
// requests. A replaced answer never reaches the answerer and so isn't counted as a page.
FixtureHandler ChatSites::intercepted(std::function<FixtureResponse(const FixtureRequest&)> answer) {
  return [this, answer = std::move(answer)](const FixtureRequest& request) {
    if (intercept)
      if (auto replaced = intercept(request)) return *replaced;
    return answer(request);
  };
}

void ChatSites::add_twitch_owner(const std::string& video_id, const nlohmann::json& owner_id) {
  std::lock_guard lock(mutex_);
  owners_[video_id] = owner_id;
}

void ChatSites::add_kick_channel(const std::string& name, const nlohmann::json& answer) {
  add_answer("/api/v2/channels/" + name, json_answer(answer.dump()));
}

void ChatSites::add_answer(const std::string& path, FixtureResponse response) {
  // The handler owns its response and returns a copy each time, so the path can be asked
  // repeatedly and needs no lock.
  server_.route(path,
                intercepted([response = std::move(response)](const FixtureRequest&) { return response; }));
}

ChatSites::~ChatSites() {
  set_endpoints(saved_);
}

// Each edge must carry a numeric node.contentOffsetSeconds, as `twitch_edge` writes it.
void ChatSites::add_twitch_video(const std::string& video_id, const std::vector<nlohmann::json>& edges) {
  std::vector<std::pair<double, std::string>> comments;
  comments.reserve(edges.size());
  for (const nlohmann::json& edge : edges)
    comments.emplace_back(edge["node"]["contentOffsetSeconds"].get<double>(), edge.dump());
  add_twitch_video(video_id, std::move(comments));
}

void ChatSites::add_twitch_video(const std::string& video_id,
                                 std::vector<std::pair<double, std::string>> edges) {
  // The binary search in `answer_gql` relies on this order. A stable sort keeps comments with
  // equal offsets in the order the test gave them. Sorting before the lock leaves only the move
  // inside it.
  std::stable_sort(edges.begin(), edges.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::lock_guard lock(mutex_);
  twitch_[video_id] = std::move(edges);
}

void ChatSites::add_twitch_clip(const std::string& slug, const nlohmann::json& clip) {
  std::lock_guard lock(mutex_);
  clips_[slug] = clip;
}

void ChatSites::add_kick_vod(const std::string& vod_id, std::uint64_t channel,
                             const std::optional<std::string>& program_date_time,
                             const std::vector<nlohmann::json>& entries) {
  std::vector<std::pair<std::int64_t, std::string>> history;
  for (const nlohmann::json& entry : entries) {
    // A date that doesn't parse counts as time 0 and sorts to the front.
    const double sent = parse_rfc3339(entry["created_at"].get<std::string>()).value_or(0);
    // Seconds become whole microseconds, the unit of the cursor: 1.5 s gives 1500000. Rounding
    // rather than truncating keeps a product that falls just short of a whole number from losing a
    // microsecond.
    history.emplace_back(std::llround(sent * 1e6), entry.dump());
  }
  std::stable_sort(history.begin(), history.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  {
    // Both maps change under one lock, released before the routes are made, so a new route finds
    // its data in place. History belongs to the channel: a second VOD on the same channel replaces
    // the first one's entries.
    std::lock_guard lock(mutex_);
    kick_vods_[vod_id] = {channel, program_date_time};
    kick_[channel] = std::move(history);
  }
  // Wraps a member function as an intercepted handler. One answerer serves several routes and
  // tells them apart by the request's path.
  auto through = [this](FixtureResponse (ChatSites::*answer)(const FixtureRequest&)) {
    return intercepted([this, answer](const FixtureRequest& request) { return (this->*answer)(request); });
  };
  server_.route("/api/v1/stream/" + vod_id + "/playback", through(&ChatSites::answer_kick));
  server_.route("/api/v1/chat/" + std::to_string(channel) + "/history", through(&ChatSites::answer_kick));
  server_.route("/hls/" + vod_id + "/master.m3u8", through(&ChatSites::answer_playlist));
  server_.route("/hls/" + vod_id + "/720p.m3u8", through(&ChatSites::answer_playlist));
}

// The kind of lookup is told by a substring of the query, tested in this order, so a query naming
// cheerConfig is answered as such even if it also asks for an owner. Whatever matches none is
// taken as a request for a comments page.
FixtureResponse ChatSites::answer_gql(const FixtureRequest& request) {
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  const std::string query =
      body.is_object() && body["query"].is_string() ? body["query"].get<std::string>() : "";
  const nlohmann::json& variables = body.is_object() ? body["variables"] : body;
  if (query.find("cheerConfig") != std::string::npos)
    return json_answer(R"({"data":{"cheerConfig":{"groups":[]},"video":{"owner":null}}})");
  if (query.find("owner { id }") != std::string::npos) {
    ++owner_lookups_;
    std::lock_guard lock(mutex_);
    const auto found = owners_.find(variables.value("id", ""));
    if (found == owners_.end()) return json_answer(R"({"data":{"video":null}})");
    return json_answer(nlohmann::json{{"data", {{"video", {{"owner", {{"id", found->second}}}}}}}}.dump());
  }
  if (query.find("clip(slug") != std::string::npos) {
    std::lock_guard lock(mutex_);
    // An unknown slug answers a null clip, whereas an unknown video nulls the whole video object.
    const auto found = clips_.find(variables.value("slug", ""));
    return json_answer(
        nlohmann::json{{"data", {{"clip", found == clips_.end() ? nlohmann::json() : found->second}}}}
            .dump());
  }
  // Counted before the lookup, so a request for an unknown video counts too.
  ++twitch_pages_;
  const std::string video = variables.value("id", "");
  const std::int64_t offset = variables.value("offset", std::int64_t{0});
  std::string edges;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    const auto found = twitch_.find(video);
    if (found == twitch_.end()) return json_answer(R"({"data":{"video":null}})");
    const auto& comments = found->second;
    // First comment at or after the offset: with comments at 10, 30.2 and 37.9, offset 30 starts
    // at 30.2 and offset 31 at 37.9.
    auto from = std::lower_bound(comments.begin(), comments.end(), static_cast<double>(offset),
                                 [](const auto& comment, double value) { return comment.first < value; });
    // Steps back over earlier comments, at most to the first. They take up room in the page: with
    // `page_size` 100 and `repeats` 10, up to 90 comments are new, so `repeats` must stay below
    // `page_size` for paging to advance.
    from -= std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(repeats), from - comments.begin());
    for (std::size_t taken = 0; taken < page_size && from != comments.end(); ++taken, ++from) {
      if (!edges.empty()) edges += ',';
      edges += from->second;
    }
    // Read while the lock is held, because `from` points into the stored vector.
    more = from != comments.end();
  }
  return json_answer(R"({"data":{"video":{"comments":{"edges":[)" + edges +
                     R"(],"pageInfo":{"hasNextPage":)" + (more ? "true" : "false") + "}}}}}");
}

FixtureResponse ChatSites::answer_kick(const FixtureRequest& request) {
  std::lock_guard lock(mutex_);
  // A playback path is recognised by trying each VOD's id; any other path falls through and is
  // handled as a history page.
  for (const auto& [id, vod] : kick_vods_) {
    if (request.path != "/api/v1/stream/" + id + "/playback") continue;
    return json_answer(nlohmann::json{{"video_session", {{"creator_id", vod.channel}}},
                                      {"playback_url", {{"vod", server_.url("/hls/" + id + "/master.m3u8")}}}}
                           .dump());
  }
  ++kick_pages_;
  const std::string prefix = "/api/v1/chat/";
  // Takes the segment between the prefix and the next slash: "/api/v1/chat/77/history" gives 77.
  const auto channel =
      parse_int64(request.path.substr(prefix.size(), request.path.find('/', prefix.size()) - prefix.size()));
  const auto cursor = parse_int64(query_value(request.target, "cursor"));
  const auto found = channel ? kick_.find(static_cast<std::uint64_t>(*channel)) : kick_.end();
  if (!cursor || found == kick_.end()) return FixtureResponse::text("", 404);
  const auto& history = found->second;
  // Newest first, before the cursor.
  auto end = std::lower_bound(history.begin(), history.end(), *cursor,
                              [](const auto& entry, std::int64_t value) { return entry.first < value; });
  // Moves the page's start forward to entries at or after the cursor, at most to the newest. With
  // entries at 100, 200 and 300 and cursor 200, the page begins at 100, or at 200 when `repeats`
  // is 1.
  end += std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(repeats), history.end() - end);
  std::string messages;
  std::optional<std::int64_t> oldest;
  for (std::size_t taken = 0; taken < page_size && end != history.begin(); ++taken) {
    --end;
    if (!messages.empty()) messages += ',';
    messages += end->second;
    // Ends up as the time of the last entry taken, which becomes the next cursor. With two to a
    // page, entries at 100, 200 and 300 and cursor 400, the page holds 300 and 200 and answers
    // "200"; the next holds 100.
    oldest = end->first;
  }
  std::string data = R"({"data":{"messages":[)" + messages + "]";
  // An empty page carries no cursor, which marks the end of the history.
  if (oldest) data += R"(,"cursor":")" + std::to_string(*oldest) + "\"";
  return json_answer(data + "}}");
}

// The master playlist names a single variant by its full address on this server, and that variant
// lists one two-second segment. The end tag makes it a finished recording rather than a live
// stream.
FixtureResponse ChatSites::answer_playlist(const FixtureRequest& request) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, vod] : kick_vods_) {
    if (request.path == "/hls/" + id + "/master.m3u8")
      return FixtureResponse::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=1280x720\n" +
                                   server_.url("/hls/" + id + "/720p.m3u8") + "\n");
    if (request.path == "/hls/" + id + "/720p.m3u8") {
      std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
      // This line alone ends in CRLF, so whoever reads the date has to cope with a trailing
      // carriage return.
      if (vod.program_date_time) playlist += "#EXT-X-PROGRAM-DATE-TIME:" + *vod.program_date_time + "\r\n";
      return FixtureResponse::text(playlist + "#EXTINF:2.0,\n0.ts\n#EXT-X-ENDLIST\n");
    }
  }
  return FixtureResponse::text("", 404);
}

}  // namespace wq::testing
