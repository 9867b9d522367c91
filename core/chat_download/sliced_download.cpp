/*
 * Downloads the chat of a Twitch video, a Twitch clip or a Kick VOD in up to four slices at once
 * and stores it so that a stopped download can go on later. Each download function first settles
 * the time span and the slices' positions, from the store if they fit, else afresh after deleting
 * the old chat. run_slices then starts a thread per slice and receives their batches on the
 * calling thread, which alone writes to the store. Only when every slice has succeeded are doubly
 * counted events demoted, as that needs the whole chat.
 */
#include "core/chat_download/sliced_download.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <thread>

#include "core/base/json_text.h"
#include "core/base/lower_case.h"
#include "core/base/rfc3339.h"
#include "core/base/utf8.h"
#include "core/chat_download/kick_chat.h"
#include "core/chat_download/twitch_chat.h"
#include "core/fetch/kick.h"
#include "core/fetch/pinned_request.h"
#include "core/fetch/twitch_gql.h"
#include "core/net/client_request.h"
#include "core/net/endpoints.h"
#include "core/store/row_reader.h"

namespace wq {

namespace {

using Clock = std::chrono::steady_clock;

// Also how long a stop can go unnoticed while no batch arrives.
constexpr auto kBatchWait = std::chrono::milliseconds(100);
constexpr auto kSaveEvery = std::chrono::seconds(1);
// Messages are saved once this many wait or kSaveEvery has passed, whichever comes first; both are
// checked as a batch arrives.
constexpr std::size_t kSaveAt = 500;
constexpr std::size_t kQueuedBatches = 16;
constexpr std::uint64_t kMasterPlaylistLimit = 1'048'576;
constexpr std::uint64_t kMediaPlaylistLimit = 16'777'216;

bool is_complete(double position) {
  return position == kTwitchSliceComplete || position == kKickSliceComplete;
}

// A position that can be stored and read back: infinities become the
// largest finite values (a slice position is never NaN).
double finite_position(double position) {
  if (std::isnan(position)) return 0;
  return std::clamp(position, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
}

// The first error that isn't a cancel, else the last cancel, else none.
std::optional<Error> reported_error(std::vector<Error>& errors) {
  // One failing slice cancels the others, so their cancels must not hide the failure that caused
  // them. The chosen error is moved out of the vector.
  for (Error& error : errors)
    if (!error.is_canceled()) return std::move(error);
  if (!errors.empty()) return std::move(errors.back());
  return std::nullopt;
}

// When the Kick VOD began, from its playlists; none (after a line on
// standard error when a download failed) when they don't say. A stop is
// the canceled error.
Result<std::optional<double>> kick_playlist_start(const VodRecord& vod, const nlohmann::json& playback,
                                                  const std::atomic<bool>& stop, HttpAgent& agent) {
  const auto master_url = json_string_at(playback, "/playback_url/vod");
  if (!master_url || master_url->size() < 8 || !master_url->starts_with("https://"))
    return std::optional<double>();
  // A lambda, so that a failure of either download ends up in the one check below instead of
  // leaving the whole function.
  auto media = [&]() -> Result<std::optional<std::string>> {
    WQ_TRY(const std::string master,
           pinned_get_text(agent, std::string(*master_url), kMasterPlaylistLimit, stop));
    const auto variants = hls_variants(master, *master_url);
    if (variants.empty()) return std::optional<std::string>();
    WQ_TRY(std::string playlist, pinned_get_text(agent, variants.front().uri, kMediaPlaylistLimit, stop));
    return std::optional<std::string>(std::move(playlist));
  }();
  if (!media) {
    // Only a cancel is passed on. Any other failure gives no start time, which leaves the caller
    // free to try the VOD's id.
    if (media.error().is_canceled()) return fail(std::move(media.error()));
    std::fprintf(stderr, "Kick VOD %s's start time: %s\n", vod.platform_id.c_str(),
                 media.error().text().c_str());
    return std::optional<double>();
  }
  if (!*media) return std::optional<double>();
  return playlist_start_time(**media);
}

// The chat channel: a non-negative JSON integer, or a text of decimal digits
// (an optional "+") that fits 64 bits.
std::optional<std::uint64_t> kick_channel_id(const nlohmann::json& playback) {
  const nlohmann::json* value = json_at(playback, "/video_session/creator_id");
  if (!value) return std::nullopt;
  // Asked first because the JSON library counts unsigned numbers as integers too, and an id above
  // the signed range would not survive the branch below.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto signed_value = value->get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
    return std::nullopt;
  }
  if (!value->is_string()) return std::nullopt;
  std::string_view text = value->get_ref<const std::string&>();
  // from_chars takes no leading "+". Just one is removed, so "++5" fails the digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Digits alone can still be too large: 18446744073709551616 is one past the range and gives
  // none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// The bot's announcements and the renewals are both stored as subs, so this one list holds both
// sides of the match.
Result<void> reconcile_kick_subs(ChatStore& store) {
  WQ_TRY(const std::vector<StoredChat> rows, list_chat_by_kind(store, ChatKind::sub));
  return demote_chat_events(store, bot_announced_subs(rows, kick_bot_lines(rows)));
}

}  // namespace

// One slice per full ten minutes, from 1 to 4: 599 s gives 1, 1500 s gives 2 (2.5 cut down), 2400
// s and more give 4. The count must come out the same on a later run, or the stored positions no
// longer fit.
std::uint64_t slice_count(std::optional<double> length) {
  if (!length) return 1;
  const double per_ten_minutes = *length / 600;
  if (!(per_ten_minutes >= 1)) return 1;  // NaN and negatives too
  if (per_ten_minutes >= 4) return 4;
  return static_cast<std::uint64_t>(per_ten_minutes);
}

// The calling thread alone touches the positions, the progress and the store; a worker writes only
// its own entry of the results and the shared cancel flag. That is why none of them needs a lock.
Result<void> run_slices(ChatStore& store, const std::atomic<bool>& stop, const ChatProgress& report,
                        std::vector<double>& positions, const SliceWorker& worker) {
  const std::size_t count = positions.size();
  std::vector<double> progress(count);
  // Slices finished in an earlier run count as done from the start, so a resumed download doesn't
  // report from zero.
  for (std::size_t i = 0; i < count; ++i) progress[i] = is_complete(positions[i]) ? 1 : 0;

  // Bounded: pages come faster than the library stores them, so workers
  // wait while a few batches are queued instead of piling them up in memory.
  auto [sender, receiver] = make_channel<SliceBatch>(kQueuedBatches);
  std::atomic<bool> cancel{false};
  std::vector<std::optional<Result<void>>> results(count);
  std::vector<std::thread> workers;
  workers.reserve(count);
  std::optional<Error> start_error;
  for (std::size_t i = 0; i < count; ++i) {
    try {
      // The index, position and sender are the thread's own copies, because the loop moves on and
      // the positions change as batches arrive. The rest is held by reference, which is why the
      // threads are joined before this function returns.
      workers.emplace_back([&, i, resume = positions[i], batches = sender]() mutable {
        try {
          results[i] = worker(i, resume, cancel, std::move(batches));
        } catch (...) {
          // An exception that left the thread's function would end the whole program.
          cancel = true;
          results[i] = fail("a chat fetch crashed");
        }
      });
    } catch (const std::system_error& error) {
      // The workers already running are told to stop, but they are still drained and joined below.
      cancel = true;
      start_error = Error(error.what()).context("start a chat fetch");
      break;
    }
  }
  sender.reset();  // the channel closes once the last worker is done

  std::vector<ChatMessage> pending;
  auto last_save = Clock::now();
  std::optional<Error> save_error;
  // Messages and positions go to the store in one call, so a stored position doesn't run ahead of
  // its messages. After a failure no further save is tried.
  auto save = [&] {
    auto saved = save_chat_slice(store, pending, positions);
    if (!saved) {
      save_error = std::move(saved.error());
      return;
    }
    pending.clear();
    last_save = Clock::now();
  };
  // Keeps receiving until the channel closes, even after a stop: a worker waiting on a full queue
  // could otherwise never finish, and the join would hang.
  while (true) {
    std::optional<SliceBatch> batch;
    const ReceiveStatus got = receiver.receive_for(batch, kBatchWait);
    if (got == ReceiveStatus::disconnected) break;
    if (got == ReceiveStatus::value && batch->slice < count) {
      // The position moves on together with the batch's messages, so the next save covers both.
      positions[batch->slice] = finite_position(batch->resume);
      progress[batch->slice] = batch->progress;
      std::move(batch->messages.begin(), batch->messages.end(), std::back_inserter(pending));
      double sum = 0;
      for (double fraction : progress) sum += fraction;
      // The plain average over the slices: one done and one halfway gives 0.75.
      if (report) report(sum / static_cast<double>(count));
      if (!save_error && (pending.size() >= kSaveAt || Clock::now() - last_save >= kSaveEvery)) save();
    }
    // Workers watch their own flag, so a stop and a failed save are both passed on through it.
    if (stop.load() || save_error) cancel = true;
  }
  for (std::thread& thread : workers) thread.join();
  // Everything received is stored, after a stop too.
  if (!save_error) save();

  // A stop outranks any error that came up on the way.
  if (stop.load()) return fail(Error::canceled());
  std::vector<Error> errors;
  if (start_error) errors.push_back(std::move(*start_error));
  // An entry is empty where the thread never started.
  for (auto& result : results)
    if (result && !*result) errors.push_back(std::move(result->error()));
  if (save_error) errors.push_back(std::move(*save_error));
  if (auto error = reported_error(errors)) return fail(std::move(*error));
  return {};
}

// A gifter's announcement of several gifts is followed by a row for each gift, which would count
// them twice. An announcement of 5 at second 100 covers that gifter's next 5 single gifts up to
// second 400; a sixth, or one at 401, keeps its kind. The announcement must come before its gifts
// in the list.
Result<void> demote_announced_gifts(ChatStore& store) {
  WQ_TRY(const std::vector<StoredChat> gifts, list_chat_by_kind(store, ChatKind::gift));
  struct Announcement {
    double remaining = 0;
    double at = 0;
  };
  std::map<std::string, Announcement> announced;
  std::vector<std::int64_t> covered;
  for (const auto& [id, message] : gifts) {
    const std::string gifter = lower_case_text(message.author);
    if (chat_text_from_parts(message.parts).find(" is gifting ") != std::string::npos) {
      // A new announcement replaces what was left of the gifter's earlier one.
      announced[gifter] = {message.amount.value_or(1), message.time};
      continue;
    }
    const auto found = announced.find(gifter);
    if (found == announced.end() || found->second.remaining < 1 || message.time - found->second.at > 300)
      continue;
    found->second.remaining -= 1;
    covered.push_back(id);
  }
  return demote_chat_events(store, covered);
}

ChatOutcome download_twitch_chat(const VodRecord& vod, ChatStore& store, std::atomic<bool>& stop,
                                 const ChatProgress& report, const ChatNetwork& network) {
  // A video's id may be written "v123"; the digits are what counts. An id with other characters is
  // looked up as a clip, under its unshortened form.
  std::string_view id = vod.platform_id;
  while (id.starts_with('v')) id.remove_prefix(1);
  const bool is_video = std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });

  std::string video_id;
  double origin = 0;
  std::optional<double> length;
  std::optional<double> end;
  if (is_video) {
    video_id = std::string(id);
    // Without a usable duration the length stays empty, which means a single slice with no known
    // end.
    if (vod.duration && *vod.duration > 0) length = vod.duration;
  } else {
    auto clip = twitch_clip_info(vod.platform_id, stop, *network.json);
    if (!clip) return fail(std::move(clip.error()));
    // A clip whose video isn't known has no chat to fetch; this returns before the store is
    // touched.
    if (!clip->video) return ChatHandled::not_handled;
    video_id = clip->video->id;
    origin = clip->video->offset;
    length = clip->duration;
    // A clip's chat is a window of its video's: offset 3600 and 30 s give 3600 to 3630. Stored
    // times count from the clip's start.
    end = origin + clip->duration;
  }

  CheerPrefixes prefixes = cheer_prefixes(video_id, stop, *network.json);
  // The cheer words fall back to the built-in list on any failure, a stop
  // too: a stopped download must not go on to ask for pages.
  if (stop.load()) return fail(Error::canceled());
  const std::uint64_t count = slice_count(length);
  store.geometry = SliceGeometry{origin, length, end};
  WQ_TRY(const auto stored, read_chat_progress(store));
  std::vector<double> positions;
  // Positions only make sense for the same number of slices. With another count the borders lie
  // elsewhere, so the old chat goes and all slices begin anew.
  if (!stored || stored->size() != count) {
    WQ_CHECK(delete_vod_chat(store));
    for (std::uint64_t i = 0; i < count; ++i)
      positions.push_back(length ? twitch_slice_boundary(origin, *length, count, i) : origin);
  } else {
    positions = *stored;
    // What a slice stored beyond its resume position comes again.
    for (std::uint64_t i = 0; i < count; ++i) {
      if (positions[i] == kTwitchSliceComplete) continue;
      // Each slice clears only up to where the next begins, so a neighbour's stored messages stay.
      // The last one clears to the clip's end, or without limit for a video.
      const double slice_end = (length && i + 1 < count)
                                   ? twitch_slice_boundary(origin, *length, count, i + 1)
                                   : end.value_or(std::numeric_limits<double>::infinity());
      WQ_CHECK(delete_chat_range(store, positions[i] - origin, slice_end - origin));
    }
  }

  HttpAgent* agent = network.json;
  const TwitchChatSource source{video_id,
                                [agent](const nlohmann::json& body, const std::atomic<bool>& cancel) {
                                  return twitch_gql_request(body, cancel, *agent);
                                },
                                {std::move(prefixes), endpoints().twitch_emotes}};
  // A failure or stop returns here, before the demotion; what was stored stays for the next run.
  WQ_CHECK(run_slices(
      store, stop, report, positions,
      [&](std::uint64_t index, double resume, std::atomic<bool>& cancel, Sender<SliceBatch> batches) {
        return fetch_twitch_chat(source, {origin, length, count, index, end, resume}, cancel,
                                 std::move(batches));
      }));
  WQ_CHECK(demote_announced_gifts(store));
  return ChatHandled::handled;
}

ChatOutcome download_kick_chat(const VodRecord& vod, ChatStore& store, std::atomic<bool>& stop,
                               const ChatProgress& report, const ChatNetwork& network) {
  WQ_TRY(const KickPlayback playback, kick_playback(vod.platform_id, stop, *network.json));
  // The request itself worked but Kick answered with another status, which becomes a message for
  // the user.
  if (playback.status != 200)
    return fail("Kick isn't responding right now (" + std::to_string(playback.status) +
                "). Try again later.");
  const auto channel = kick_channel_id(playback.body);
  if (!channel) return fail("Kick didn't say which channel this VOD is from.");
  // The playlist's own time comes first, and the time in the VOD's id is the second choice. All
  // the facts are settled before the store is changed.
  WQ_TRY(std::optional<double> start, kick_playlist_start(vod, playback.body, stop, *network.playlists));
  if (!start) start = uuid7_start_time(vod.platform_id);
  if (!start) return fail("Kick didn't say when this VOD started.");
  // Written as a negated comparison so that NaN is refused as well. The slice bounds and the
  // progress are worked out from this length.
  if (!vod.duration || !(*vod.duration > 0)) return fail("Kick didn't say how long this VOD is.");

  const Endpoints hosts = endpoints();
  const KickChatFacts facts{*start,      *vod.duration,  slice_count(vod.duration),
                            *channel,    hosts.kick_api, hosts.kick_emotes,
                            network.json};
  store.geometry = SliceGeometry{*start, *vod.duration, *start + *vod.duration};
  WQ_TRY(const auto stored, read_chat_progress(store));
  std::vector<double> positions;
  // Nothing is deleted on resuming, unlike for Twitch: a Kick slice itself skips the entries at or
  // after its stored cursor.
  if (stored && stored->size() == facts.count) {
    positions = *stored;
  } else {
    WQ_CHECK(delete_vod_chat(store));
    // A slice begins at its end because the history is paged backwards. Seconds become
    // microseconds with the same product that fetch_kick_chat uses to tell a fresh slice from a
    // resumed one, so the two must stay alike.
    for (std::uint64_t i = 0; i < facts.count; ++i)
      positions.push_back(finite_position(kick_slice_bounds(facts, i).second * 1e6));
  }
  WQ_CHECK(run_slices(
      store, stop, report, positions,
      [&](std::uint64_t index, double resume, std::atomic<bool>& cancel, Sender<SliceBatch> batches) {
        return fetch_kick_chat(facts, index, resume, cancel, std::move(batches));
      }));
  // Waits for all slices, since a renewal and the bot's line about it can lie on either side of a
  // border.
  WQ_CHECK(reconcile_kick_subs(store));
  return ChatHandled::handled;
}

// The first date tag decides: if its time doesn't read the answer is none, and later tags aren't
// tried.
std::optional<double> playlist_start_time(std::string_view playlist) {
  constexpr std::string_view marker = "#EXT-X-PROGRAM-DATE-TIME:";
  while (!playlist.empty()) {
    const size_t feed = playlist.find('\n');
    std::string_view line = playlist.substr(0, feed);
    // A last line without a line feed is still read, and then the loop ends.
    playlist = feed == std::string_view::npos ? std::string_view() : playlist.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(marker)) return parse_rfc3339(line.substr(marker.size()));
  }
  return std::nullopt;
}

// A version 7 UUID opens with 48 bits of Unix time in milliseconds, 12 hex digits, followed by the
// version digit. "018bcfe5-6800-7..." holds 1,700,000,000,000 ms and so gives 1,700,000,000 s.
// Other versions keep no such time there, hence the check for '7'.
std::optional<double> uuid7_start_time(std::string_view id) {
  std::string hex;
  for (char c : id)
    if (c != '-') hex += c;
  if (hex.size() != 32 || hex[12] != '7') return std::nullopt;
  std::uint64_t milliseconds = 0;
  for (char c : std::string_view(hex).substr(0, 12)) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    milliseconds = milliseconds * 16 + static_cast<std::uint64_t>(digit);
  }
  // 48 bits fit a double exactly, and the division keeps the milliseconds as a fraction.
  return static_cast<double>(milliseconds) / 1000;
}

}  // namespace wq
