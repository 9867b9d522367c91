#pragma once
// The tool setup: makes the library root ready for work by installing
// yt-dlp, FFmpeg, the processor speech model and Deno, each only when it is
// missing, verifying every byte before anything reaches its final place.
// Files under the root's bin folder: "{tool}.part" while downloading,
// "{tool}.download" (a verified archive), "{tool}.new" (the verified or
// extracted executable, mode 0755) before it is renamed over the tool. The
// model is assembled in models/.{id}.partial and renamed into place whole.

#include <atomic>
#include <filesystem>
#include <functional>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/net/http_agent.h"
#include "core/setup/setup_progress.h"
#include "core/setup/setup_sources.h"
#include "core/setup/work_marks.h"

namespace wq {

struct ToolSetup {
  std::filesystem::path root;  // the library root
  SetupSources sources;
  HttpAgent* agent = nullptr;  // the shared agent when null
  // Wakes the transcription threads once a model may be in place.
  std::function<void()> wake_workers;
};

// The steps in order: yt-dlp, FFmpeg, the model (then, once the model is
// complete, pruning of other model folders, and the workers' wake), Deno.
// Every missing item is tried whatever became of the ones before it; the run
// fails with one sentence per failed item, one per line, in that order
// (Deno's failure also a line on standard error). An item that has no
// checked download for this system is not fetched: when one of the first
// three is missing for that reason, a last sentence names them. A cancel
// ends the run at once, as a cancel.
Result<void> install_tools(const ToolSetup& setup, ProgressReporter& reporter,
                           const std::atomic<bool>& cancel);

// The body of the thread `start_tool_setup` starts: `install_tools`, then
// the end of the run (mark freed, `setup-done` with null on success or
// cancel, else the error's text).
void run_tool_setup(const ToolSetup& setup, EventSink& events, WorkMarks& marks);

// Withdraws a pending cancel, then takes `setup_busy` and starts the setup
// on a thread of its own. While a setup runs it answers at once (that setup
// goes on); while the tools are updated or repaired it fails with
// kToolsMaintainedMessage. `events` and `marks` must outlive the run.
Result<void> start_tool_setup(ToolSetup setup, EventSink& events, WorkMarks& marks);

// Asks a running setup to stop; does nothing when none runs.
void cancel_tool_setup(WorkMarks& marks);

}  // namespace wq
