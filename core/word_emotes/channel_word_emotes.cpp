/*
 * Builds a VOD's emote list in two stages: it finds the channel, from a small file or by asking
 * Twitch or Kick, then loads a channel list and a global list for each chosen service and merges
 * them. fetch_word_emotes_for_vod drives both stages, and settles the cases with nothing to fetch
 * before it takes the lock or makes a folder. The VOD's id, the channel's id and a Kick channel's
 * name are checked for plain characters before they go into a file name or request path. A failed
 * lookup ends the call, while a failed list leaves the others in place.
 */
#include "core/word_emotes/channel_word_emotes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/base/file_ops.h"
#include "core/base/json_text.h"
#include "core/fetch/twitch_gql.h"
#include "core/net/client_request.h"
#include "core/net/endpoints.h"
#include "core/store/paths.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

constexpr std::chrono::seconds kTwitchOwnerTimeout{30};

// Twenty digits is the length of the largest unsigned 64-bit number. Only length and digits are
// checked, not the value, since the id stays text from here on.
bool is_channel_id(std::string_view id) {
  return !id.empty() && id.size() <= 20 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ASCII letters, digits, "-" and "_": safe in a file name and a path.
bool is_plain_name(std::string_view text) {
  // Empty text passes, because all_of is true of no characters, so callers test for emptiness
  // themselves.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

Result<std::string> twitch_video_owner(std::string_view number) {
  // Stays false for the whole call, so nothing here stops the request early.
  const std::atomic<bool> never{false};
  ClientRequest request;
  request.method = "POST";
  request.url = endpoints().twitch_gql;
  request.headers = {{"Client-ID", std::string(kTwitchClientId)}, {"Content-Type", "application/json"}};
  // The text opens two objects that the "}}" below closes, and append_json_string adds the quotes
  // and escapes: 987 ends the body with "variables":{"id":"987"}}.
  std::string body = R"({"query":"query($id: ID!) { video(id: $id) { owner { id } } }","variables":{"id":)";
  append_json_string(body, number);
  request.body = body + "}}";
  request.timeout = kTwitchOwnerTimeout;
  // Copied because the request is moved away before read_limited needs the address.
  const std::string url = request.url;
  auto response = start_request(shared_agent(), std::move(request), never);
  if (!response) return fail(std::move(response.error().context("contact Twitch")));
  auto text = read_limited(response->body, kEmoteAnswerLimit, url);
  if (!text) return fail(std::move(text.error()));
  // The limit above bounds the text, this one the tree parsed from it, which can take many times
  // as much memory.
  auto answer = parse_json(*text, JsonBudget{kEmoteAnswerTreeBudget});
  if (!answer) return fail(std::move(answer.error()));
  // Finds nothing when the video is null, and nothing when the id is a number rather than a
  // string.
  const auto owner = json_string_at(*answer, "/data/video/owner/id");
  if (!owner) return fail("Twitch didn't say whose VOD this is.");
  return std::string(*owner);
}

Result<std::string> twitch_channel_id(std::string_view platform_id) {
  // Leading v's are dropped only to tell a video from a clip: "vv987" gives 987, a video, while
  // "vAbC-9" gives "AbC-9", so it is looked up as a clip under its full id. The min is for an id
  // of nothing but v's, where substr would throw on npos.
  const std::string_view number =
      platform_id.substr(std::min(platform_id.find_first_not_of('v'), platform_id.size()));
  if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return twitch_video_owner(number);
  auto clip = twitch_clip_info(platform_id);
  if (!clip) return fail(std::move(clip.error()));
  if (!clip->broadcaster_id) return fail("Twitch didn't say whose clip this is.");
  return *clip->broadcaster_id;
}

// The second piece of `text` cut at every `separator`, if there is one.
std::optional<std::string_view> second_piece(std::string_view text, std::string_view separator) {
  const auto first = text.find(separator);
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(first + separator.size());
  // Without a further separator, find gives npos and the piece runs to the end. The view points
  // into the caller's text and must not outlive it.
  return rest.substr(0, rest.find(separator));
}

Result<std::string> kick_channel_id(std::string_view url) {
  const auto after_scheme = second_piece(url, "://");
  const auto name = after_scheme ? second_piece(*after_scheme, "/") : std::nullopt;
  if (!name || name->empty() || !is_plain_name(*name)) return fail("not a Kick VOD link");
  auto answer = get_emote_json(endpoints().kick_api + "/v2/channels/" + std::string(*name));
  if (!answer) return fail(std::move(answer.error()).context("contact Kick"));
  // The request worked but brought no value, which is kept apart from a failed request.
  if (!*answer) return fail("Kick doesn't know this channel.");
  const json* user = (*answer)->is_object() ? json_field(**answer, "user_id") : nullptr;
  // Unsigned comes first so that ids above the signed 64-bit maximum keep their value. 0 is a
  // valid id; -1 and 1.5 pass neither test and are refused.
  if (user && user->is_number_unsigned()) return std::to_string(user->get<std::uint64_t>());
  if (user && user->is_number_integer() && user->get<std::int64_t>() >= 0)
    return std::to_string(user->get<std::int64_t>());
  return fail("Kick didn't say whose channel this is.");
}

// A file that can't be opened gives nothing, while an empty one gives empty text, which
// channel_from_text then refuses. Either way the channel is looked up.
std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Whole calls one at a time: two calls would otherwise fetch and write the
// same cache files at once.
std::mutex& word_emotes_lock() {
  static std::mutex lock;
  return lock;
}

// One list to load: the file it is cached in and the call that gets it fresh. That call may run on
// another thread, so it must hold copies of what it uses or refer to things that outlive run_jobs.
struct Job {
  fs::path file;
  std::function<EmoteListResult()> fetch;
};

// Each job's list, in job order: all fetched at once on threads of their
// own; a thread that can't be started runs its job here instead.
std::vector<std::vector<WordEmote>> run_jobs(const std::vector<Job>& jobs,
                                             const WordEmoteCacheContext& context) {
  // Sized before any thread starts and never resized, so each thread can write its own element
  // without a lock.
  std::vector<std::vector<WordEmote>> lists(jobs.size());
  std::vector<std::thread> threads;
  std::vector<std::size_t> inline_jobs;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    try {
      // The index is captured by value because the loop goes on changing it while the thread runs.
      threads.emplace_back([&, i] { lists[i] = load_word_emotes(jobs[i].file, jobs[i].fetch, context); });
    } catch (const std::system_error&) {
      // Put off until every other thread has been tried, so that a slow job here doesn't delay
      // their start.
      inline_jobs.push_back(i);
    }
  }
  for (const std::size_t i : inline_jobs) lists[i] = load_word_emotes(jobs[i].file, jobs[i].fetch, context);
  // The threads refer to lists, jobs and context, so all must have ended before this function
  // returns.
  for (std::thread& thread : threads) thread.join();
  return lists;
}

}  // namespace

std::optional<Channel> channel_from_text(std::string_view text, std::string_view platform) {
  // Text that gives a key twice is refused, since nothing says which of the two ids would be
  // right.
  auto value = parse_json_refusing_duplicates(text);
  if (!value) return std::nullopt;
  const json* platform_value = nullptr;
  const json* id_value = nullptr;
  if (value->is_object()) {
    platform_value = json_field(*value, "platform");
    id_value = json_field(*value, "id");
  } else if (value->is_array() && value->size() == 2) {
    platform_value = &(*value)[0];
    id_value = &(*value)[1];
  }
  if (!platform_value || !id_value || !platform_value->is_string() || !id_value->is_string())
    return std::nullopt;
  Channel channel{platform_value->get<std::string>(), id_value->get<std::string>()};
  // The platform must be the VOD's own, which also refuses an array in the wrong order such as
  // ["123","twitch"]. The id is checked here as well because it becomes part of the list files'
  // names.
  if (channel.platform != platform || !is_channel_id(channel.id)) return std::nullopt;
  return channel;
}

std::string channel_text(const Channel& channel) {
  std::string text = "{\"platform\":";
  append_json_string(text, channel.platform);
  text += ",\"id\":";
  append_json_string(text, channel.id);
  return text + "}";
}

Result<std::string> look_up_channel_id(const VodRecord& vod) {
  // Every platform but Kick is asked of Twitch, so callers must rule out other platforms first.
  auto id = vod.platform == "kick" ? kick_channel_id(vod.url) : twitch_channel_id(vod.platform_id);
  if (id && !is_channel_id(*id)) return fail("an unexpected channel id");
  return id;
}

Result<std::vector<WordEmote>> fetch_word_emotes_for_vod(const VodRecord& vod, const fs::path& root,
                                                         const std::vector<std::string>& service_ids,
                                                         const WordEmoteCacheContext& context) {
  std::vector<const EmoteService*> chosen;
  for (const std::string& id : service_ids) {
    // Repeats are found by comparing pointers, and the first mention keeps its place: "7tv",
    // "7tv", "7TV" leaves one service.
    const EmoteService* service = find_emote_service(id);
    if (service && service->serves(vod.platform) &&
        std::find(chosen.begin(), chosen.end(), service) == chosen.end())
      chosen.push_back(service);
  }
  if (vod.platform != "twitch" && vod.platform != "kick") return std::vector<WordEmote>{};
  // The id becomes part of a file name, so one like "../987" must end here. This is an empty list,
  // not an error.
  if (vod.platform_id.empty() || !is_plain_name(vod.platform_id)) return std::vector<WordEmote>{};
  if (chosen.empty()) return std::vector<WordEmote>{};
  const std::string vod_key = vod.platform + "-video-" + vod.platform_id;

  std::lock_guard lock(word_emotes_lock());
  if (auto made = real_file_ops().create_directories(word_emotes_dir(root)); !made)
    return fail(std::move(made.error()));

  const fs::path channel_file = word_emotes_path(root, vod_key + ".channel.json");
  std::optional<Channel> channel;
  if (const auto text = read_small_file(channel_file)) channel = channel_from_text(*text, vod.platform);
  if (!channel) {
    // Asked only when no usable file was found, so a channel already on disk is used even after a
    // failed lookup.
    if (context.failures->failed_recently(channel_file)) return fail("couldn't be reached a moment ago");
    auto id = look_up_channel_id(vod);
    if (!id) {
      context.failures->remember_failure(channel_file);
      return fail(std::move(id.error()));
    }
    context.failures->forget_failure(channel_file);
    channel = Channel{vod.platform, *id};
    // A failed write is only reported: the channel is known for this call, and the next one will
    // look it up again.
    if (auto written = write_file_atomically(channel_file, channel_text(*channel)); !written)
      std::fprintf(stderr, "%s: %s\n", path_text(channel_file).c_str(), written.error().text().c_str());
  }

  std::vector<Job> jobs;
  for (const EmoteService* service : chosen)
    jobs.push_back({word_emotes_path(root, channel->platform + "-" + channel->id + "." +
                                               std::string(service->id) + ".json"),
                    [service, channel = *channel] { return service->channel_emotes(channel); }});
  // These come after all the channel lists because job order decides which emote wins a name. The
  // file names carry no channel, so all channels of a platform share them.
  for (const EmoteService* service : chosen)
    jobs.push_back(
        {word_emotes_path(root, "global-" + vod.platform + "." + std::string(service->id) + ".json"),
         [service, platform = vod.platform] { return service->global_emotes(platform); }});

  std::vector<WordEmote> merged;
  std::unordered_set<std::string> names;
  // The set keeps its own copy of each name, so the emote can be moved out after the test. With
  // "ffz" before "7tv", an emote named "Both" in the two channel lists is taken from ffz and the
  // later one dropped.
  for (std::vector<WordEmote>& list : run_jobs(jobs, context))
    for (WordEmote& emote : list)
      if (names.insert(emote.name).second) merged.push_back(std::move(emote));
  return merged;
}

}  // namespace wq
