/*
 * Asks the emote services for their lists over HTTP and hands the answers to the JSON readers.
 * Each row of kServices ties an id and its platforms to two functions, which build an address from
 * endpoints() and go through list_at() to get_emote_json() and then to a reader. An error, an
 * answer with nothing there and a JSON value stay apart until list_at() turns the second into an
 * empty list.
 */
#include "core/word_emotes/emote_services.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "core/base/json_text.h"
#include "core/net/client_request.h"
#include "core/net/endpoints.h"
#include "core/net/json_request.h"
#include "core/word_emotes/emote_service_readers.h"

namespace wq {

namespace {

using json = nlohmann::json;

// The list read from an answer, empty when the service has nothing there.
template <typename Read>
EmoteListResult list_at(const std::string& url, Read&& read) {
  // An empty list counts as success here, so load_word_emotes() would file it and not ask again
  // for a day. An error is passed on as it is, and the reader is not called.
  auto answer = get_emote_json(url);
  if (!answer) return fail(std::move(answer.error()));
  if (!*answer) return std::vector<WordEmote>{};
  return read(**answer);
}

EmoteListResult seventv_channel(const Channel& channel) {
  // The platform's name is a part of the path, for instance "/v3/users/kick/123", so it must be
  // spelled as in kTwitchAndKick.
  return list_at(endpoints().seventv_api + "/v3/users/" + channel.platform + "/" + channel.id,
                 seventv_channel_emotes);
}
EmoteListResult seventv_global(std::string_view) {
  return list_at(endpoints().seventv_api + "/v3/emote-sets/global", seventv_global_emotes);
}
EmoteListResult bttv_channel(const Channel& channel) {
  // One copy serves both the request and the pictures' host. It outlives the lambda's use of it,
  // as list_at() calls the reader before it returns.
  const Endpoints hosts = endpoints();
  // "twitch" is fixed in this path, so giving the service another platform in kServices needs a
  // change here too.
  return list_at(hosts.bttv_api + "/3/cached/users/twitch/" + channel.id,
                 [&](const json& answer) { return bttv_channel_emotes(answer, hosts.bttv_emotes); });
}
EmoteListResult bttv_global(std::string_view) {
  const Endpoints hosts = endpoints();
  return list_at(hosts.bttv_api + "/3/cached/emotes/global",
                 [&](const json& answer) { return bttv_global_emotes(answer, hosts.bttv_emotes); });
}
EmoteListResult ffz_channel(const Channel& channel) {
  return list_at(endpoints().ffz_api + "/v1/room/id/" + channel.id, ffz_channel_emotes);
}
EmoteListResult ffz_global(std::string_view) {
  return list_at(endpoints().ffz_api + "/v1/set/global", ffz_global_emotes);
}

// These arrays have names because EmoteService holds only a span on them; they must live as long
// as the table.
constexpr std::array<std::string_view, 2> kTwitchAndKick = {"twitch", "kick"};
constexpr std::array<std::string_view, 1> kTwitchOnly = {"twitch"};

constexpr std::array<EmoteService, 3> kServices = {{
    {"7tv", kTwitchAndKick, seventv_channel, seventv_global},
    {"bttv", kTwitchOnly, bttv_channel, bttv_global},
    {"ffz", kTwitchOnly, ffz_channel, ffz_global},
}};

}  // namespace

bool EmoteService::serves(std::string_view platform) const {
  return std::find(platforms.begin(), platforms.end(), platform) != platforms.end();
}

std::span<const EmoteService> emote_services() {
  return kServices;
}

const EmoteService* find_emote_service(std::string_view id) {
  for (const EmoteService& service : kServices)
    if (service.id == id) return &service;
  return nullptr;
}

Result<std::optional<json>> get_emote_json(std::string_view url) {
  const std::atomic<bool> never{false};
  ClientRequest request;
  request.url = std::string(url);
  // The status checks below need the answer itself, to tell "nothing there" from a failure.
  request.fail_on_error_status = false;
  // The bound of the chat's JSON requests: a service that trickles its list
  // holds the call no longer than that.
  request.timeout = json_request_timing().answer_limit;
  auto answer = fetch(shared_agent(), std::move(request), kEmoteAnswerLimit, never);
  if (!answer) return fail(std::move(answer.error()));
  // Decided before the body is parsed, so an error page that isn't JSON does no harm.
  if (answer->status >= 400 && answer->status <= 499) return std::optional<json>();
  if (answer->status >= 400)
    return fail(Error("the server answered " + std::to_string(answer->status))
                    .context("GET " + url_without_query(url)));
  auto value = parse_json(answer->body, JsonBudget{kEmoteAnswerTreeBudget});
  if (!value) return fail(Error(value.error().text()).context("unreadable " + url_without_query(url)));
  // A body of `null` is a value too: it comes back as a filled optional holding JSON null, not as
  // "nothing there".
  return std::optional<json>(std::move(*value));
}

}  // namespace wq
