/*
 * Builds one list out of the clip queue, the erase queue and the running receives, and lets
 * commands read, reorder and cancel its entries. The list is worked out afresh each time from the
 * shared job board and the library. Both the list_jobs command and the emitter get it from
 * job_list_now, so the answer and the events have the same form.
 */
#include "desktop/transcription/job_list_commands.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/shell/runtime.h"

namespace wq {

namespace {

// The progress is copied after the queue's snapshot and not together with it, so it can be newer
// than the entries.
template <typename Entry>
JobGroup group_of(const WorkQueue<Entry>& queue, Locked<std::optional<JobProgress>>& slot) {
  auto [running, waiting] = queue.snapshot();
  JobGroup group;
  if (running) group.running = job_entry_id(*running);
  for (const Entry& entry : waiting) group.waiting.push_back(job_entry_id(entry));
  group.slot = slot.with([](std::optional<JobProgress>& value) { return value; });
  return group;
}

Result<Answer> list_jobs(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  // Building the list waits for the reader's mutex, so it goes through run_blocking. Without a
  // runtime, as in the tests, it runs directly on the calling thread.
  auto work = [core = *core] { return job_list_json(job_list_now(*core)); };
  return Answer::of(context.env().runtime == nullptr ? work() : context.runtime().run_blocking(work));
}

Result<Answer> reorder_jobs(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  (*core)->jobs.clips.reorder(context.args().get<std::vector<int64_t>>("ids"));
  return Answer::null();
}

// Takes the first receive with the id off the list and tells its receiver
// to stop; an unknown id changes nothing.
void cancel_receive(JobBoard& jobs, int64_t id) {
  const bool found = jobs.receives.with([&](std::vector<ReceiveJob>& list) {
    auto at = std::ranges::find(list, id, &ReceiveJob::id);
    if (at == list.end()) return false;
    // The flag is set before the erase, which makes `at` invalid. The receiver shares the flag, so
    // it sees the stop after its entry is gone.
    at->cancel->store(true);
    list.erase(at);
    return true;
  });
  // Told only after the list's lock is released, since whoever rebuilds the list needs that lock.
  if (found) jobs.notify();
}

Result<Answer> cancel_job(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  const int64_t id = context.args().get<int64_t>("id");
  JobBoard& jobs = (*core)->jobs;
  // The argument reader has checked the kind against the four names.
  const auto kind = parse_enum(job_kind_names, context.args().get<std::string>("kind"));
  if (!kind) return Answer::null();
  switch (*kind) {
    case JobKind::clip:
    case JobKind::edit:
      // Clips and edits wait in the same queue under clip ids, so one call serves both kinds.
      jobs.cancel_clip(id);
      break;
    case JobKind::erase:
      jobs.erase.unqueue_and_stop(id);
      break;
    case JobKind::receive:
      cancel_receive(jobs, id);
      break;
  }
  return Answer::null();
}

}  // namespace

std::vector<JobEntry> job_list_now(CoreState& core) {
  const JobGroup clips = group_of(core.jobs.clips, core.jobs.clips_and_renders);
  const JobGroup erase = group_of(core.jobs.erase, core.jobs.erasing);
  // The receives' lock is taken while this mutex is held. Taking them in the opposite order
  // elsewhere could deadlock.
  std::lock_guard lock(core.reader.mutex);
  std::vector<ReceiveProgress> receives = core.jobs.receives.with([](std::vector<ReceiveJob>& list) {
    std::vector<ReceiveProgress> copies;
    for (const ReceiveJob& receive : list)
      copies.push_back({receive.id, receive.name, receive.expected, receive.received->load()});
    return copies;
  });
  // A hidden clip is listed only while a drag holds it, hence the question passed in. Progress is
  // a share of the expected size, at most 1: 50 of 200 bytes gives 0.25, and 150 of 100 gives 1.
  return job_list_snapshot(
      core.reader.value, clips, erase, [&core](int64_t clip_id) { return core.jobs.is_held(clip_id); },
      receives);
}

void job_list_emitter(CoreState& core, EventSink& events, Receiver<std::monostate> notices) {
  // Empty until something was sent, so the first notice sends even an empty list. After several
  // quick changes the first rebuild may already show them all, and the remaining notices then send
  // nothing.
  std::optional<std::vector<JobEntry>> sent;
  while (notices.receive()) {
    std::vector<JobEntry> list = job_list_now(core);
    if (sent && *sent == list) continue;
    events.emit("jobs", job_list_json(list));
    sent = std::move(list);
  }
}

void register_job_list_commands(CommandRegistry& registry) {
  registry.add("list_jobs", list_jobs);
  registry.add("reorder_jobs", reorder_jobs);
  registry.add("cancel_job", cancel_job);
}

}  // namespace wq
