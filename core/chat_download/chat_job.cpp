/*
 * Takes a VOD from its row to a recorded outcome. The row is copied out under the library lock,
 * the platform's routine runs after that lock is released, and the lock is taken again to write
 * the result. The routine fills the chat store, whose offsets then give the estimated start time.
 * The control's slot spans all of this, from before the store is made until the outcome is in. A
 * retry only resets the row and queues the id; the download itself happens in the job's loop.
 */
#include "core/chat_download/chat_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/base/rfc3339.h"
#include "core/chat/chat_rows.h"
#include "core/chat_download/sliced_download.h"
#include "core/chat_download/youtube_chat_run.h"
#include "core/store/paths.h"
#include "core/tools/tool_location.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace {

// Casting a double outside int32_t's range is undefined, so NaN becomes 0 and the ends are clamped
// first. The cast cuts toward zero: 0.0119 gives 1, 1e300 the largest int32_t.
int32_t whole_percent(double fraction) {
  const double percent = 100 * fraction;
  if (std::isnan(percent)) return 0;
  if (percent >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (percent <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(percent);
}

ChatOutcome download(ChatJobContext& context, const VodRecord& vod, ChatStore& store, std::atomic<bool>& stop,
                     const ChatProgress& report) {
  if (vod.platform == "youtube")
    return run_youtube_chat(vod, store, stop, report, locate_ytdlp(bin_dir(context.root)),
                            chat_work_base(context.root, vod.id));
  if (vod.platform == "twitch") return download_twitch_chat(vod, store, stop, report, context.network);
  if (vod.platform == "kick") return download_kick_chat(vod, store, stop, report, context.network);
  return ChatHandled::not_handled;
}

// Records the outcome under the write lock; a library error leaves the row
// as far as it got and sends nothing.
void record_outcome(ChatJobContext& context, int64_t vod_id, const ChatOutcome& outcome,
                    const std::optional<double>& started) {
  // Held from the done check through the write, so no other holder of this lock can finish the
  // chat in between.
  std::lock_guard lock(context.library.lock);
  LibraryDb& db = context.library.db;
  // An import that brought the VOD's chat meanwhile has the last word.
  if (auto done = vod_chat_is_done(db, vod_id); !done || *done) return;
  if (!outcome) {
    if (outcome.error().is_canceled()) return;
    const std::string text = outcome.error().text();
    std::fprintf(stderr, "chat for VOD %lld: %s\n", static_cast<long long>(vod_id), text.c_str());
    if (!set_chat_state(db, vod_id, ChatState::failed, text)) return;
  } else if (*outcome == ChatHandled::handled) {
    // The start time goes in before the chat is finished: if it can't be written, the row isn't
    // marked done and a later run takes the VOD up again.
    if (started && !set_vod_started_at(db, vod_id, format_rfc3339_utc(*started))) return;
    if (!finish_vod_chat(db, vod_id)) return;
  } else if (!set_chat_state(db, vod_id, ChatState::none, std::nullopt)) {
    return;
  }
  (void)notify_vod(db, context.events, vod_id);
}

}  // namespace

void ChatProgressReporter::operator()(double fraction) {
  const int32_t percent = whole_percent(fraction);
  if (percent == last_percent_) return;
  last_percent_ = percent;
  nlohmann::ordered_json payload = nlohmann::ordered_json::array({vod_id_, nullptr});
  // JSON has no NaN or infinity, so for those the null stays in place.
  if (std::isfinite(fraction)) payload[1] = fraction;
  events_.emit("chat-progress", payload);
}

std::optional<double> start_estimate(std::vector<double> samples) {
  if (samples.size() < 20) return std::nullopt;
  // strong_order ranks NaN too; with a plain < a NaN would break the ordering std::sort relies on.
  std::sort(samples.begin(), samples.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  const std::size_t middle = samples.size() / 2;
  if (samples.size() % 2 == 1) return samples[middle];
  return (samples[middle - 1] + samples[middle]) * 0.5;
}

void run_chat_vod(ChatJobContext& context, int64_t vod_id) {
  std::optional<VodRecord> vod;
  {
    std::lock_guard lock(context.library.lock);
    auto loaded = get_vod(context.library.db, vod_id);
    // A library error and a missing row both end here, before the slot is taken or any event is
    // sent.
    if (!loaded || !*loaded) return;
    vod = std::move(**loaded);
  }
  // A VOD taken out of the library keeps no chat: its rows are on their way out.
  if (vod->chat == ChatState::done || vod->chat == ChatState::none || !vod->listed) return;

  const auto stop = context.control.start_running(vod_id);
  ChatStore store{
      vod_id, context.library, {}, [&context, vod_id] { context.events.emit("chat-saved", vod_id); }};
  ChatProgressReporter reporter(context.events, vod_id);
  const ChatOutcome outcome =
      download(context, *vod, store, *stop, [&reporter](double fraction) { reporter(fraction); });
  const std::optional<double> started = start_estimate(store.offsets);
  // The slot is let go once the outcome is in, so that whoever waits for
  // this download finds nothing of it still to come.
  record_outcome(context, vod_id, outcome, started);
  context.control.end_running();
}

void chat_job(ChatJobContext context, Receiver<int64_t> wakes) {
  std::vector<int64_t> waiting;
  {
    std::lock_guard lock(context.library.lock);
    // If the list can't be read it counts as empty, and the job still serves its wakes. The lock
    // is dropped before the loop because run_chat_vod takes it itself.
    waiting = vods_wanting_chat(context.library.db).value_or(std::vector<int64_t>{});
  }
  for (int64_t vod_id : waiting) run_chat_vod(context, vod_id);
  while (const auto vod_id = wakes.receive()) run_chat_vod(context, *vod_id);
}

Result<void> retry_chat(LibraryHandle library, ChatJobControl& control, EventSink& events, int64_t vod_id) {
  std::lock_guard lock(library.lock);
  // The reset must come before the wake, since run_chat_vod skips a row that still says done or
  // none.
  if (auto reset = set_chat_state(library.db, vod_id, ChatState::pending, std::nullopt); !reset)
    return fail(std::move(reset.error()));
  wake_chat_job(control, vod_id);
  (void)notify_vod(library.db, events, vod_id);
  return {};
}

}  // namespace wq
