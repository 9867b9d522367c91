#pragma once
// Which channel a YouTube video belongs to, asked of YouTube's oEmbed
// endpoint, with checks that the answer is about the requested video and
// names the channel by a handle. The site and endpoint come from the
// endpoints record.

#include <atomic>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace wq {

struct YoutubeChannel {
  std::string handle;      // starts with "@"
  std::string author_url;  // the channel's address as oEmbed answered it
};

// Exactly 11 ASCII letters, digits, "-" or "_".
bool is_youtube_id(std::string_view text);

// Blocking. Fails with "not a YouTube video id" before any request, the
// request's own failure, "unreadable oEmbed answer" over the parser's
// error, "oEmbed answered for another video", "oEmbed named no channel" or
// "oEmbed named the channel by no handle".
Result<YoutubeChannel> youtube_channel_by_oembed(std::string_view id, const std::atomic<bool>& cancel);

}  // namespace wq
