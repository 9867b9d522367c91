#pragma once
// Reading Twitch's answers for a video's comments: the request body for a
// page, each comment of a page as a chat message (its fragments' text and
// Twitch emotes, the author's colour when it is one, subscription and gift
// notices told by their wording, cheers by the video's cheer prefixes), and
// the refusals a page can carry. Pure; never throws.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/chat/chat_records.h"
#include "core/chat_download/cheer_prefixes.h"

namespace wq {

// How comments are read for one video.
struct TwitchCommentReading {
  CheerPrefixes prefixes;
  // The emote image host ("https://static-cdn.jtvnw.net").
  std::string emote_host;
};

// A comment of a page: its id, its offset into the video, and its message
// (whose time is still the offset).
struct TwitchComment {
  std::string id;
  double offset = 0;
  ChatMessage message;
};

struct TwitchPage {
  std::vector<TwitchComment> comments;
  bool has_next = false;
};

// The request body for the comments from the offset on.
nlohmann::json twitch_comments_body(std::string_view video_id, std::int64_t offset);
// The kind and amount of a comment's text by its author: a subscription or
// gift notice by its wording, else cheers by the prefixes, else a message.
void twitch_kind_and_amount(ChatMessage& message, std::string_view text, const CheerPrefixes& prefixes);
// The comment of one edge of a page; none without a usable id and offset.
std::optional<TwitchComment> twitch_comment(const nlohmann::json& edge, const TwitchCommentReading& reading);
// A page's comments; fails with Twitch's refusal ("Twitch wouldn't give the
// chat: {}", transient), "unreadable chat from Twitch" without a video, or
// "Twitch says this VOD doesn't exist. It may have been deleted."
Result<TwitchPage> read_twitch_page(const nlohmann::json& answer, const TwitchCommentReading& reading);

}  // namespace wq
