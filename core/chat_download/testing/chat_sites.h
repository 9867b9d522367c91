#pragma once
// Loopback stand-ins for the chat services, on a test's fixture server:
// Twitch's GraphQL endpoint ("/gql": comments by offset, cheer words, clips)
// and Kick's API ("/api": playback answers, chat history by cursor) with the
// HLS playlists a playback answer names ("/hls"). Pages are cut from the
// chat a test adds, as the services cut theirs: Twitch's forward from an
// offset in whole seconds, Kick's backwards from a cursor in microseconds,
// newest first. `intercept` sees every request first, so a test can answer
// 429, fail a page, or hold one until it lets it go.
//
// Thread-safe: the server answers on many threads; set the chat up before
// asking.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/net/endpoints.h"
#include "core/testing/fixture_http_server.h"

namespace wq::testing {

// The endpoints record with every chat service on one origin, laid out as
// the stand-ins here (and the page tests' own) serve them:
//   /gql            Twitch's GraphQL endpoint    /twitch-emotes  its emote images
//   /api            Kick's web API               /kick-emotes    its emote images
//   /kick-images    Kick's other images          /youtube/oembed YouTube's oEmbed
//   /7tv, /bttv, /ffz  the emote services        /7tv-emotes, /bttv-emotes, /ffz-emotes  their images
//   /youtube-emoji  YouTube chat's emoji images
// The six emote image hosts are on `pictures` when one is given (an HTTPS
// twin of the origin: 7TV's and FrankerFaceZ's answers name their pictures
// by HTTPS addresses alone). The sites' own pages (the links people paste)
// stay where they are.
Endpoints loopback_endpoints(const std::string& origin, Endpoints base = {},
                             const std::string& pictures = "");

// A Twitch comment as the edge of a comments page writes it.
nlohmann::json twitch_edge(const std::string& id, double offset, const std::string& author,
                           const std::string& text, const std::string& created_at = "2024-01-01T00:00:00Z");
// A Kick history entry.
nlohmann::json kick_message(const std::string& id, const std::string& created_at, const std::string& author,
                            const std::string& content);

class ChatSites {
 public:
  // Routes the server's paths and points the endpoints record at it; the
  // record is put back when this is destroyed.
  explicit ChatSites(FixtureHttpServer& server);
  ~ChatSites();
  ChatSites(const ChatSites&) = delete;
  ChatSites& operator=(const ChatSites&) = delete;

  // A Twitch video's comments, as edges (`twitch_edge`), in any order.
  void add_twitch_video(const std::string& video_id, const std::vector<nlohmann::json>& edges);
  // The same from edges already written as JSON text, with their offsets
  // (a benchmark's million comments).
  void add_twitch_video(const std::string& video_id, std::vector<std::pair<double, std::string>> edges);
  // A clip of a video: "/data/clip" as the lookup answers it.
  void add_twitch_clip(const std::string& slug, const nlohmann::json& clip);
  // The owner of a Twitch video, as the owner lookup answers it (an id, or
  // any JSON value in its place).
  void add_twitch_owner(const std::string& video_id, const nlohmann::json& owner_id);
  // Kick's answer about a channel, at "/api/v2/channels/{name}".
  void add_kick_channel(const std::string& name, const nlohmann::json& answer);
  // Any other answer at a path of the layout (an emote service's list, a
  // picture).
  void add_answer(const std::string& path, FixtureResponse response);

  // A Kick VOD: its chat channel, the date its media playlist starts with
  // (none: a playlist without one), and its history entries (`kick_message`).
  void add_kick_vod(const std::string& vod_id, std::uint64_t channel,
                    const std::optional<std::string>& program_date_time,
                    const std::vector<nlohmann::json>& entries);

  // Comments or entries a page holds at most.
  std::size_t page_size = 100;
  // Comments or entries of the page before that each page holds again: a
  // Twitch page the comments just before its offset, a Kick page the
  // entries at and just after its cursor.
  std::size_t repeats = 0;
  // Sees each request first; an answer it gives is sent instead.
  std::function<std::optional<FixtureResponse>(const FixtureRequest&)> intercept;

  // Pages answered so far.
  int twitch_pages() const { return twitch_pages_.load(); }
  int kick_pages() const { return kick_pages_.load(); }
  int owner_lookups() const { return owner_lookups_.load(); }

 private:
  FixtureResponse answer_gql(const FixtureRequest& request);
  FixtureResponse answer_kick(const FixtureRequest& request);
  FixtureResponse answer_playlist(const FixtureRequest& request);
  // The request seen by `intercept` first, then answered by `answer`.
  FixtureHandler intercepted(std::function<FixtureResponse(const FixtureRequest&)> answer);

  FixtureHttpServer& server_;
  Endpoints saved_;
  mutable std::mutex mutex_;
  // By video: (offset, edge text) in offset order.
  std::map<std::string, std::vector<std::pair<double, std::string>>> twitch_;
  std::map<std::string, nlohmann::json> clips_;
  std::map<std::string, nlohmann::json> owners_;
  struct KickVod {
    std::uint64_t channel = 0;
    std::optional<std::string> program_date_time;
  };
  std::map<std::string, KickVod> kick_vods_;
  // By channel: (send time in microseconds, entry text) in time order.
  std::map<std::uint64_t, std::vector<std::pair<std::int64_t, std::string>>> kick_;
  std::atomic<int> twitch_pages_{0};
  std::atomic<int> kick_pages_{0};
  std::atomic<int> owner_lookups_{0};
};

}  // namespace wq::testing
