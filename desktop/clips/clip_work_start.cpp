/*
 * Takes the clip work from what lies on disk to running threads: old rows and files are cleaned up
 * first, then the threads are started, and the clips still to be made are queued last. Rows and
 * render files are dealt with under one hold of the library mutex, the pictures folder under a
 * second.
 */
#include "desktop/clips/clip_work_start.h"

#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/base/decimal.h"
#include "core/clips/clip_files.h"
#include "core/clips/clip_job_rows.h"
#include "core/clips/clip_removal.h"
#include "core/clips/clip_rows.h"
#include "core/library_files/leftovers.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "desktop/app_core/core_state.h"
#include "desktop/clips/clip_pictures_job.h"
#include "desktop/clips/clips_job.h"
#include "desktop/clips/clips_state.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

// Pictures whose name isn't "<clip id>.png" of a clip that exists go; a
// look-up that fails keeps the picture.
void tidy_clip_pictures(CoreState& core) {
  std::lock_guard lock(core.library.mutex);
  // The id 0 only serves to build a path; its parent is the folder that holds every clip's
  // picture.
  const fs::path folder = clip_thumb_path(core.paths.root, 0).parent_path();
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::string name = entries->path().filename().string();
    bool keep = false;
    if (name.size() > 4 && name.ends_with(".png")) {
      if (const auto id = parse_int64(std::string_view(name).substr(0, name.size() - 4))) {
        auto clip = get_clip(core.library.value, *id);
        // Only a look-up that succeeded and found no row lets the file go. For "999.png" the first
        // 3 of 7 characters are parsed, and without a clip 999 the file is removed.
        keep = !clip || *clip;
      }
    }
    std::error_code ignored;
    if (!keep) fs::remove(entries->path(), ignored);
  }
}

// The thread is detached, so nothing joins it: whatever the body uses must be owned by its
// captures or outlive the thread. A thread that can't be started comes back as an error, not an
// exception.
template <typename Body>
Result<void> start_thread(const char* name, Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    return fail(Error(error.what()).context(std::string("start the ") + name + " thread"));
  }
  return {};
}

}  // namespace

Result<std::vector<int64_t>> tidy_clip_work(CoreState& core) {
  std::vector<RemovedClip> hidden;
  std::vector<int64_t> unmade;
  {
    std::lock_guard lock(core.library.mutex);
    LibraryDb& db = core.library.value;
    WQ_TRY(const auto ids, hidden_bar_clip_ids(db));
    // The facts are read before the rows go, because the file deletion below still needs them.
    for (int64_t id : ids) {
      WQ_TRY(RemovedClip removed, clip_removal_facts(db, id));
      hidden.push_back(std::move(removed));
    }
    WQ_CHECK(delete_hidden_bar_clips(db));
    for (const RemovedClip& removed : hidden)
      delete_clip_files(core.paths.root, removed.id, removed.file, removed.handed_out);
    load_leftovers(core.paths.root);
    WQ_TRY(const auto cut_off_edits, reset_cut_off_edit_renders(db));
    WQ_TRY(const auto clips, list_unmade_bar_clips(db));
    for (const ClipRecord& clip : clips) unmade.push_back(clip.id);
    // A render the user asked for that a crash cut off is made again, as
    // the page shows it waiting; left unqueued it would wait for nothing.
    unmade.insert(unmade.end(), cut_off_edits.begin(), cut_off_edits.end());
  }
  // Takes the library mutex itself, so it has to come after the block above has let it go.
  tidy_clip_pictures(core);
  return unmade;
}

Result<void> start_clip_work(std::shared_ptr<CoreState> core, std::shared_ptr<ClipsState> clips, EventSink& events,
                             std::shared_ptr<FootageSlot> slot) {
  // A raw pointer, because the core stores this callback: a shared_ptr here would make the core
  // keep itself alive.
  core->jobs.clips.on_change.set_once([core = core.get()] { core->jobs.notify(); });
  core->jobs.cancel_waiting_clip.with([&](std::function<void(int64_t)>& cancel) {
    cancel = [core = core.get(), &events](int64_t id) { cancel_clip_job(*core, events, id); };
  });
  WQ_TRY(const auto unmade, tidy_clip_work(*core));
  // The exchange answers the old value, so of several calls only the first starts the thread.
  if (!clips->pictures_started.exchange(true))
    WQ_CHECK(start_thread("clip pictures", [core, clips] { run_clip_pictures_job(*core, *clips); }));
  if (!clips->clips_started.exchange(true))
    WQ_CHECK(start_thread("clips", [core, &events, slot] { ClipsJob(*core, events, slot).run(); }));
  for (int64_t id : unmade) core->jobs.clips.queue_job(id);
  return {};
}

}  // namespace wq
