/*
 * Builds the request for one page of a video's comments and turns the answer into chat messages.
 * read_twitch_page screens the answer for a refusal or an absent video, then gives each edge to
 * twitch_comment, which drops an edge without a usable id and offset. The author and parts are
 * filled before twitch_kind_and_amount runs, because a notice is recognised by the author's name
 * at the start of the text. Nothing is kept between calls; the reading passed in supplies the
 * cheer prefixes and the emote host.
 */
#include "core/chat_download/twitch_comments.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/json_text.h"
#include "core/base/lower_case.h"
#include "core/base/rfc3339.h"
#include "core/base/white_space.h"

namespace wq {

namespace {

// The JSON paths read in twitch_comment and read_twitch_page follow these field names, so a change
// here needs the same change there.
constexpr std::string_view kCommentsQuery =
    "query($id: ID!, $offset: Int) { video(id: $id) { comments(contentOffsetSeconds: $offset) {\n"
    "    edges { node { id contentOffsetSeconds createdAt commenter { displayName }\n"
    "        message { userColor fragments { text emote { emoteID } } } } }\n"
    "    pageInfo { hasNextPage } } } }";

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The id becomes a path segment of the image link, so an empty id or one holding '/', '-' or '.'
// is refused: "25" passes, "emotesv2_ab-1" doesn't.
bool is_emote_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!(is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

// Folds A to Z only; bytes outside ASCII must match exactly.
bool same_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A subscription or gift notice: "{author} subscribed at Tier 1." and the like.
bool read_notice(ChatMessage& message, std::string_view text) {
  const size_t space = text.find(' ');
  // The first space must stand right where the author's name ends: for "ana", "Anna subscribed"
  // has it at 4 instead of 3 and fails before any letters are compared.
  if (space == std::string_view::npos || space != message.author.size() ||
      !same_ascii_case_insensitive(text.substr(0, space), message.author))
    return false;
  const std::string_view rest = text.substr(space + 1);
  // A notice whose wording fits but whose number can't be read counts as 1, as in "is gifting many
  // subs".
  auto notice = [&](ChatKind kind, std::optional<double> amount) {
    message.kind = kind;
    message.amount = amount.value_or(1);
    return true;
  };
  // 19 is the length of the wording before the tier, so "subscribed at Tier 3000 now" gives 3000.
  if (rest.starts_with("subscribed at Tier ")) return notice(ChatKind::sub, leading_number(rest.substr(19)));
  if (rest.starts_with("subscribed with Prime")) return notice(ChatKind::sub, 1);
  if (rest.starts_with("is gifting ")) return notice(ChatKind::gift, leading_number(rest.substr(11)));
  // The number after this wording is the tier, not a count, so the amount is a fixed 1.
  if (rest.starts_with("gifted a Tier ")) return notice(ChatKind::gift, 1);
  return false;
}

// The bits of the text's cheer words: a known prefix and only ASCII digits
// after it. A number past the range of a double adds nothing.
double cheered_bits(std::string_view text, const CheerPrefixes& prefixes) {
  double total = 0;
  for (std::string_view word : split_on_white_space(text)) {
    // Splits the word at its first digit: "Cheer100" becomes "Cheer" and "100", while "cheer100x"
    // fails the digit check below.
    const auto digit = std::find_if(word.begin(), word.end(), is_ascii_digit);
    if (digit == word.end()) continue;
    const auto at = static_cast<size_t>(digit - word.begin());
    const std::string_view number = word.substr(at);
    if (!std::all_of(number.begin(), number.end(), is_ascii_digit)) continue;
    // The prefix is lowered before the lookup, so the set has to hold lower-case prefixes.
    if (!prefixes.contains(lower_case_text(word.substr(0, at)))) continue;
    double bits = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), bits);
    // The sum is tested as well as the number, so adding a large but valid number can't make the
    // total infinite.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(total + bits))
      continue;
    total += bits;
  }
  return total;
}

}  // namespace

nlohmann::json twitch_comments_body(std::string_view video_id, std::int64_t offset) {
  nlohmann::json body;
  body["query"] = std::string(kCommentsQuery);
  body["variables"] = {{"id", std::string(video_id)}, {"offset", offset}};
  return body;
}

// Each path sets the kind and either sets or clears the amount, so values left from an earlier
// call don't survive.
void twitch_kind_and_amount(ChatMessage& message, std::string_view text, const CheerPrefixes& prefixes) {
  if (read_notice(message, text)) return;
  // "cheer0" adds up to 0 and stays a plain message.
  if (const double bits = cheered_bits(text, prefixes); bits > 0) {
    message.kind = ChatKind::tip;
    message.amount = bits;
    return;
  }
  message.kind = ChatKind::message;
  message.amount.reset();
}

std::optional<TwitchComment> twitch_comment(const nlohmann::json& edge, const TwitchCommentReading& reading) {
  const nlohmann::json* node = json_at(edge, "/node");
  if (!node || !node->is_object()) return std::nullopt;
  const auto id = json_string_at(*node, "/id");
  const auto offset = json_number_at(*node, "/contentOffsetSeconds");
  if (!id || !offset || !std::isfinite(*offset)) return std::nullopt;

  TwitchComment comment{std::string(*id), *offset, {}};
  ChatMessage& message = comment.message;
  message.time = *offset;
  if (const nlohmann::json* fragments = json_at(*node, "/message/fragments");
      fragments && fragments->is_array()) {
    for (const nlohmann::json& fragment : *fragments) {
      const std::string_view text = json_string_at(fragment, "/text").value_or("");
      const auto emote = json_string_at(fragment, "/emote/emoteID");
      // An emote with a refused id still shows as its text.
      if (emote && is_emote_id(*emote))
        message.parts.push_back(ChatPart::emote(
            std::string(text),
            reading.emote_host + "/emoticons/v2/" + std::string(*emote) + "/default/dark/1.0"));
      else
        push_text_part(message.parts, text);
    }
  }
  message.author = std::string(json_string_at(*node, "/commenter/displayName").value_or("?"));
  if (const auto color = json_string_at(*node, "/message/userColor"); color && is_hex_color(*color))
    message.color = std::string(*color);
  if (const auto created = json_string_at(*node, "/createdAt")) message.sent_at = parse_rfc3339(*created);
  twitch_kind_and_amount(message, chat_text_from_parts(message.parts), reading.prefixes);
  return comment;
}

Result<TwitchPage> read_twitch_page(const nlohmann::json& answer, const TwitchCommentReading& reading) {
  if (const auto refusal = json_string_at(answer, "/errors/0/message"))
    return fail(Error::transient("Twitch wouldn't give the chat: " + std::string(*refusal)));
  const nlohmann::json* video = json_at(answer, "/data/video");
  // A null video is a clear answer and gets its own sentence below; an absent one or another type
  // is unreadable.
  if (!video || !(video->is_object() || video->is_null())) return fail("unreadable chat from Twitch");
  if (video->is_null()) return fail("Twitch says this VOD doesn't exist. It may have been deleted.");
  TwitchPage page;
  if (const nlohmann::json* edges = json_at(*video, "/comments/edges"); edges && edges->is_array()) {
    page.comments.reserve(edges->size());
    for (const nlohmann::json& edge : *edges)
      if (auto comment = twitch_comment(edge, reading)) page.comments.push_back(std::move(*comment));
  }
  const nlohmann::json* more = json_at(*video, "/comments/pageInfo/hasNextPage");
  // The type is checked first because get<bool>() throws on a value that isn't a boolean.
  page.has_next = more && more->is_boolean() && more->get<bool>();
  return page;
}

}  // namespace wq
