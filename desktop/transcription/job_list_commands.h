#pragma once
// The job list under the library: its snapshot, the "job-list" thread that
// turns change notices into `jobs` events, and the commands `list_jobs`,
// `reorder_jobs` and `cancel_job`.

#include <variant>

#include "core/base/channel.h"
#include "core/base/events.h"
#include "core/jobs/job_list.h"

namespace wq {

class CommandRegistry;
struct CoreState;

std::vector<JobEntry> job_list_now(CoreState& core);

// Sends `jobs` after every notice whose list differs from the last one sent;
// ends when every sender of `notices` is gone.
void job_list_emitter(CoreState& core, EventSink& events, Receiver<std::monostate> notices);

void register_job_list_commands(CommandRegistry& registry);

}  // namespace wq
