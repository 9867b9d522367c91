#include "desktop/transcription/job_list_commands.h"

#include <mutex>

#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/shell/runtime.h"

namespace wq {

namespace {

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
  auto work = [core = *core] { return job_list_json(job_list_now(*core)); };
  return Answer::of(context.env().runtime == nullptr ? work() : context.runtime().run_blocking(work));
}

Result<Answer> reorder_jobs(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  (*core)->jobs.clips.reorder(context.args().get<std::vector<int64_t>>("ids"));
  return Answer::null();
}

Result<Answer> cancel_job(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  const int64_t id = context.args().get<int64_t>("id");
  const auto kind = parse_enum(job_kind_names, context.args().get<std::string>("kind"));
  if (kind == JobKind::erase) (*core)->jobs.erase.unqueue_and_stop(id);
  // Clips, edits and receives belong to subsystems that are not here yet:
  // their queues hold nothing to cancel.
  if (kind == JobKind::clip || kind == JobKind::edit) (*core)->jobs.clips.unqueue_and_stop(id);
  return Answer::null();
}

}  // namespace

std::vector<JobEntry> job_list_now(CoreState& core) {
  const JobGroup clips = group_of(core.jobs.clips, core.jobs.clips_and_renders);
  const JobGroup erase = group_of(core.jobs.erase, core.jobs.erasing);
  std::lock_guard lock(core.reader.mutex);
  return job_list_snapshot(core.reader.value, clips, erase, {}, {});
}

void job_list_emitter(CoreState& core, EventSink& events, Receiver<std::monostate> notices) {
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
