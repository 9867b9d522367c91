#pragma once
// The outside hosts the page may reach, as content-security-policy sources.
// Settings of the build: change them here only.

#include <string_view>

namespace wq::web_hosts {

// Where Kick streams' video comes from: the content delivery network and
// Kick's own hosts.
inline constexpr std::string_view kStreamVideoCdn = "https://*.live-video.net";
inline constexpr std::string_view kKickHosts = "https://*.kick.com";
// Where Twitch clips' video files come from.
inline constexpr std::string_view kTwitchClipVideo = "https://*.twitchcdn.net";
// The hosts the page may play media from besides its own: what the
// playback commands may hand it.
inline constexpr std::string_view kSiteMediaHosts[] = {kStreamVideoCdn, kKickHosts, kTwitchClipVideo};
// Embedded site players.
inline constexpr std::string_view kYoutubeEmbed = "https://www.youtube-nocookie.com";
inline constexpr std::string_view kTwitchPlayer = "https://player.twitch.tv";
// Pictures: the product's image host, emotes, thumbnails and YouTube chat emoji.
inline constexpr std::string_view kProductImages = "https://images.wrenquill.app";
inline constexpr std::string_view kTwitchEmotes = "https://static-cdn.jtvnw.net";
inline constexpr std::string_view kKickEmotes = "https://files.kick.com";
inline constexpr std::string_view kYoutubeImages = "https://i.ytimg.com";
inline constexpr std::string_view kYoutubeEmoji = "https://yt3.ggpht.com";

}  // namespace wq::web_hosts
