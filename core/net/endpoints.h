#pragma once
// Every outside host the program talks to, in one record. The defaults are
// the real services; tests point the record at loopback fixtures with
// `set_endpoints` before the code under test runs. Each value is an origin
// or base URL without a trailing slash; callers join their paths to it.
//
// Thread-safe: `endpoints()` answers a copy taken under a lock.

#include <string>

namespace wq {

struct Endpoints {
  // Release downloads of the code-hosting site (yt-dlp, Deno, the GPU
  // add-on's runtime, FFmpeg builds): "{}/{owner}/{project}/releases/...".
  std::string code_hosting = "https://github.com";
  // The Python package index's file host (CUDA runtime wheels).
  std::string package_files = "https://files.pythonhosted.org";
  // The system's own file host: speech models, annotations, the annotations
  // filter and the update feed.
  std::string file_host = "https://files.wrenquill.app";
  // The public model host where the processor speech model's export for
  // the speech engine is published.
  std::string model_host = "https://huggingface.co";
  // Twitch's GraphQL endpoint and its emote image host.
  std::string twitch_gql = "https://gql.twitch.tv/gql";
  std::string twitch_emotes = "https://static-cdn.jtvnw.net";
  // Kick's site (VOD pages), web API and image host.
  std::string kick_site = "https://kick.com";
  std::string kick_api = "https://kick.com/api";
  std::string kick_images = "https://images.kick.com";
  // Kick's emote image host.
  std::string kick_emotes = "https://files.kick.com";
  // YouTube's site and oEmbed endpoint.
  std::string youtube_site = "https://www.youtube.com";
  std::string youtube_oembed = "https://www.youtube.com/oembed";
  // Emote services and their emote image hosts.
  std::string seventv_api = "https://7tv.io";
  std::string bttv_api = "https://api.betterttv.net";
  std::string ffz_api = "https://api.frankerfacez.com";
  std::string seventv_emotes = "https://cdn.7tv.app";
  std::string bttv_emotes = "https://cdn.betterttv.net";
  std::string ffz_emotes = "https://cdn.frankerfacez.com";
  // The host of YouTube chat's emoji pictures.
  std::string youtube_emoji = "https://yt3.ggpht.com";
};

// The record in force now.
Endpoints endpoints();
// Replaces the record (tests; nothing in the program changes it).
void set_endpoints(Endpoints replacement);

}  // namespace wq
