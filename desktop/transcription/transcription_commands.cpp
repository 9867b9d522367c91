/*
 * Carries out the page's transcription commands by editing stretch rows in the library and telling
 * the workers about it. A command reads its arguments, takes the library lock where it touches
 * rows, changes them, then sends the `vod` event; commands that queue work also call wake_all. A
 * stretch that a worker is running is interrupted through the workers' shared list, while the rows
 * of other stretches are changed directly. Where both locks are needed, the running list's lock is
 * taken before the library's, and new code must keep that order.
 */
#include "desktop/transcription/transcription_commands.h"

#include <mutex>

#include "core/store/row_reader.h"
#include "core/store/transaction_scope.h"
#include "core/transcription/stretch_work.h"
#include "core/vods/stretch_requests.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/stretch_steps.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/commands/registry.h"

namespace wq {

namespace {

using Core = std::shared_ptr<CoreState>;

Result<Answer> transcribe_stretch(CommandContext& context) {
  WQ_TRY(const Core core, context.state<CoreState>());
  const int64_t vod_id = context.args().get<int64_t>("vodId");
  const double start = context.args().get<double>("start");
  const std::optional<double> end = context.args().optional<double>("end");
  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  WQ_TRY(const auto vod, get_vod(db, vod_id));
  if (!vod) return fail("That VOD is gone.");
  if (auto refused = refuse_stretch(*vod, start, end)) return fail(*refused);
  // -0.0 compares equal to 0, so a start of negative zero is replaced by plain 0.0 before it is
  // queued.
  WQ_TRY(const StretchRecord stretch, queue_stretch(db, vod_id, start == 0 ? 0.0 : start, end));
  WQ_CHECK(notify_vod(db, context.events(), vod_id));
  // The wake-up comes after the row is queued, so a woken worker has something to find.
  core->workers.wake_all();
  return Answer::of(stretch_record_json(stretch));
}

Result<Answer> transcript_stretches(CommandContext& context) {
  const int64_t vod_id = context.args().get<int64_t>("vodId");
  WQ_TRY(const auto stretches,
         db_blocking(context, [&](LibraryDb& db) { return list_stretches(db, vod_id); }));
  // Made an array up front, so a VOD without stretches answers [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const StretchRecord& stretch : stretches) list.push_back(stretch_record_json(stretch));
  return Answer::of(std::move(list));
}

// Takes the library lock itself, which is why steer_vod and cancel_stretch end their inner block,
// and with it their own locks, before calling this.
Result<Answer> notify_and_answer(CommandContext& context, const Core& core, int64_t vod_id) {
  std::lock_guard lock(core->library.mutex);
  WQ_CHECK(notify_vod(core->library.value, context.events(), vod_id));
  return Answer::null();
}

// Interrupts the VOD's running stretches with `level` and applies `each` to
// its other open stretches, under the running list's lock and then the
// write lock; then the `vod` event.
template <typename Each>
Result<Answer> steer_vod(CommandContext& context, InterruptLevel level, Each&& each) {
  WQ_TRY(const Core core, context.state<CoreState>());
  const int64_t vod_id = context.args().get<int64_t>("id");
  {
    // Held until the loop ends, so the split between running and other stretches is made and acted
    // on under one lock.
    std::lock_guard running_lock(core->workers.shared->mutex);
    const std::vector<int64_t> running = interrupt_vod(*core->workers.shared, vod_id, level);
    std::lock_guard lock(core->library.mutex);
    LibraryDb& db = core->library.value;
    WQ_TRY(const auto open, list_open_stretches(db, vod_id));
    // A stretch in `running` has already been interrupted, so its row is skipped here. With
    // stretches 1, 2 and 3 open and 2 running, `each` sees 1 and 3.
    for (const StretchRecord& stretch : open)
      if (std::ranges::find(running, stretch.id) == running.end()) WQ_CHECK(each(db, stretch));
  }
  return notify_and_answer(context, core, vod_id);
}

Result<Answer> pause_vod(CommandContext& context) {
  return steer_vod(
      context, InterruptLevel::pause, [](LibraryDb& db, const StretchRecord& stretch) -> Result<void> {
        // Returning {} means success, so a stretch in another status, such as error, keeps its row
        // and the loop goes on to the next one.
        if (stretch.status != VodStatus::queued && stretch.status != VodStatus::ready) return {};
        return set_stretch_status(db, stretch.id, VodStatus::paused, stretch.progress, std::nullopt);
      });
}

Result<Answer> cancel_vod(CommandContext& context) {
  return steer_vod(context, InterruptLevel::cancel, [](LibraryDb& db, const StretchRecord& stretch) {
    // In spite of its name, the callee is given a stretch's id, here and in cancel_stretch.
    return cancel_vod_stretches(db, stretch.id);
  });
}

// Looks the stretch up first, because the event at the end needs its VOD's id. An id without a row
// answers null and sends no event.
Result<Answer> cancel_stretch(CommandContext& context) {
  WQ_TRY(const Core core, context.state<CoreState>());
  const int64_t stretch_id = context.args().get<int64_t>("id");
  std::optional<StretchRecord> stretch;
  {
    // This lock must be released before the running list's lock is taken below, or the order used
    // by steer_vod would be reversed.
    std::lock_guard lock(core->library.mutex);
    WQ_TRY(stretch, get_stretch(core->library.value, stretch_id));
  }
  if (!stretch) return Answer::null();
  {
    std::lock_guard running_lock(core->workers.shared->mutex);
    auto& running = core->workers.shared->running;
    auto entry =
        std::ranges::find_if(running, [&](const RunningStretch& r) { return r.stretch_id == stretch_id; });
    // Whether the stretch is running is decided here, under the running list's lock, and not from
    // the row read earlier. A running stretch is only interrupted; otherwise its row is cancelled
    // while the list stays locked.
    if (entry != running.end()) {
      interrupt_worker(*entry, InterruptLevel::cancel);
    } else {
      std::lock_guard lock(core->library.mutex);
      WQ_CHECK(cancel_vod_stretches(core->library.value, stretch_id));
    }
  }
  return notify_and_answer(context, core, stretch->vod_id);
}

// Requeues, then the `vod` event and a wake-up, all under the write lock.
Result<Answer> requeue(CommandContext& context, std::initializer_list<VodStatus> statuses,
                       bool only_if_paused) {
  WQ_TRY(const Core core, context.state<CoreState>());
  const int64_t vod_id = context.args().get<int64_t>("id");
  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  // Needed because requeueing a VOD with nothing open queues its untranscribed gaps, which resume
  // must not do. none_of is true for an empty list, so a VOD with no open stretches also ends
  // here, without event or wake-up.
  if (only_if_paused) {
    WQ_TRY(const auto open, list_open_stretches(db, vod_id));
    if (std::ranges::none_of(open, [](const StretchRecord& s) { return s.status == VodStatus::paused; }))
      return Answer::null();
  }
  WQ_CHECK(requeue_vod_stretches(db, vod_id, statuses));
  WQ_CHECK(notify_vod(db, context.events(), vod_id));
  core->workers.wake_all();
  return Answer::null();
}

Result<Answer> resume_vod(CommandContext& context) {
  return requeue(context, {VodStatus::paused}, true);
}

// Unlike resume, this goes ahead without a paused stretch: it also takes up stretches in error,
// and queues the gaps when nothing is open.
Result<Answer> retry_vod(CommandContext& context) {
  return requeue(context, {VodStatus::paused, VodStatus::error}, false);
}

Result<Answer> retranscribe_vod(CommandContext& context) {
  WQ_TRY(const Core core, context.state<CoreState>());
  const int64_t vod_id = context.args().get<int64_t>("id");
  const bool outdated = context.args().optional<bool>("outdated").value_or(false);
  std::lock_guard lock(core->library.mutex);
  LibraryDb& db = core->library.value;
  WQ_TRY(const auto vod, get_vod(db, vod_id));
  // A missing VOD gets the same answer as one with work still open. The status none is let through
  // too.
  if (!vod ||
      (vod->status != VodStatus::done && vod->status != VodStatus::error && vod->status != VodStatus::none))
    return fail("Only finished VODs can be transcribed again.");
  // The transaction covers the whole requeueing and ends before the event and the wake-up, so both
  // follow finished changes.
  WQ_CHECK(in_transaction(db.conn, sql::TransactionKind::immediate,
                          [&] { return queue_retranscription(db, vod_id, outdated); }));
  WQ_CHECK(notify_vod(db, context.events(), vod_id));
  core->workers.wake_all();
  return Answer::null();
}

}  // namespace

void register_transcription_commands(CommandRegistry& registry) {
  // Argument keys differ: the first two commands read `vodId`, the others `id`, which is a VOD's
  // id except in cancel_stretch, where it is a stretch's.
  registry.add("transcribe_stretch", transcribe_stretch);
  registry.add("transcript_stretches", transcript_stretches);
  registry.add("pause_vod", pause_vod);
  registry.add("resume_vod", resume_vod);
  registry.add("retry_vod", retry_vod);
  registry.add("cancel_vod", cancel_vod);
  registry.add("cancel_stretch", cancel_stretch);
  registry.add("retranscribe_vod", retranscribe_vod);
}

}  // namespace wq
