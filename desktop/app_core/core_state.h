#pragma once
// The state several subsystems share, built once by start-up when the
// library opened and registered with the shell's managed state; never
// replaced or dropped while the program runs. State that belongs to one
// subsystem is not here: that subsystem creates and registers its own.
//
// Every lock is independent of the others, except that the exit sequence
// takes `library` and keeps it for good.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/base/channel.h"
#include "core/base/error.h"
#include "core/base/fair_mutex.h"
#include "core/base/job_queue.h"
#include "core/chat_download/chat_job_control.h"
#include "core/clipboard/copied_content.h"
#include "core/footage/edit_footage.h"
#include "core/history/change_history.h"
#include "core/jobs/job_list.h"
#include "core/store/library_db.h"
#include "core/transcription/worker_state.h"
#include "core/vod_removal/erase_vod.h"
#include "core/vods/vod_record.h"
#include "desktop/app_core/cache_gate.h"
#include "desktop/app_core/locked.h"

namespace wq {

// The senders that wake the "download" and the "transcribe" worker.
struct WorkerWake {
  Sender<std::monostate> download;
  Sender<std::monostate> transcribe;
};

// The receiving ends of the two wake channels, offered to the subsystems'
// `start_workers` hooks during start-up with the senders and the state the
// workers share with the commands (held until start-up releases it);
// whatever no hook takes is dropped.
struct WorkerWakeReceivers {
  Receiver<std::monostate> download;
  Receiver<std::monostate> transcribe;
  WorkerWake senders;
  std::shared_ptr<WorkerState> shared;
};

// What the two transcription workers share with the commands that pause,
// cancel or delete transcription work: the running stretches and the hold
// (see core/transcription/worker_state.h). Lock order: `shared`'s lock, then
// the library's write lock, then `wake`.
struct WorkerGroup {
  Locked<WorkerWake> wake;
  std::shared_ptr<WorkerState> shared = std::make_shared<WorkerState>();

  // Sends one wake-up to each worker.
  void wake_all() {
    wake.with([](WorkerWake& senders) {
      senders.download.send({});
      senders.transcribe.send({});
    });
  }
  // Lifts the hold and wakes both workers.
  void release() {
    {
      std::lock_guard lock(shared->mutex);
      shared->hold = false;
    }
    wake_all();
  }
};

// A file another application hands over, while it is received. The
// receiving code keeps the two shared cells and updates `received`; a cancel
// from the job list takes the entry off the list and sets `cancel`.
struct ReceiveJob {
  int64_t id = 0;
  std::string name;
  std::optional<uint64_t> expected;  // bytes, when the sender said
  std::shared_ptr<std::atomic<uint64_t>> received = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// What the page's job list shows besides the transcription work: the job of
// each kind in progress, and the channel on which any subsystem tells the job
// list that its jobs changed (none until the job list runs; notices sent
// before go nowhere).
struct JobBoard {
  // The clips job's queue (clip ids) and the erase job's ("sweep").
  WorkQueue<int64_t> clips;
  WorkQueue<EraseEntry> erase;
  // The storyboards job's queue (VOD ids): the video job queues a VOD whose
  // video it kept, and a VOD whose video goes leaves it
  // (core/storyboards/storyboard_files.h); `storyboard_frame` moves the VOD it
  // needs to the front (desktop/vod_library/storyboard_job.h).
  WorkQueue<int64_t> storyboards;
  Locked<std::optional<JobProgress>> clips_and_renders;
  Locked<std::optional<JobProgress>> erasing;
  Locked<std::optional<Sender<std::monostate>>> notices;
  // Files being received, in the order they started.
  Locked<std::vector<ReceiveJob>> receives;
  // How many drags under way hold each clip: a hidden clip on a bar is
  // listed while a drag holds it.
  Locked<std::map<int64_t, int>> held_clips;
  // VODs whose deletion is under way: the clips job leaves their clips alone.
  Locked<std::set<int64_t>> deleting_vods;
  // Clips whose running render a cancel stopped, so the clips job tells a
  // cancel from other stops.
  Locked<std::set<int64_t>> canceled_clips;
  // Cancels the render of a clip taken off the clips queue before it ran
  // (the clips job sets it; until then nothing more is to do).
  Locked<std::function<void(int64_t clip_id)>> cancel_waiting_clip;
  // Renders an edit, or a bar clip that is more than one plain piece, on the
  // clips job's thread; it records its own outcome. Set by the subsystem
  // that renders edits; while unset such renders stay waiting.
  Locked<std::function<Result<void>(int64_t clip_id, const std::atomic<bool>& stop)>> render_edit;
  // Finished renders a paste offered for the clips it made: the clips job
  // copies such a file instead of cutting the clip again while the file and
  // the clip's pieces are still what was copied.
  Locked<std::map<int64_t, ReadyFile>> pending_copies;

  // Tells the job list that something changed; dropped until it runs.
  void notify() {
    notices.with([](std::optional<Sender<std::monostate>>& sender) {
      if (sender) sender->send({});
    });
  }
  // A job of the slot's kind started: progress not known yet.
  static void started(Locked<std::optional<JobProgress>>& slot, int64_t id) {
    slot.with([&](std::optional<JobProgress>& value) { value = JobProgress{id}; });
  }
  void progress(Locked<std::optional<JobProgress>>& slot, int64_t id, double fraction) {
    slot.with([&](std::optional<JobProgress>& value) { value = JobProgress{id, fraction}; });
    notify();
  }

  // A drag of these clips starts (`held` true) or ends; each clip counts
  // once per drag.
  void hold_clips(const std::vector<int64_t>& clip_ids, bool held) {
    held_clips.with([&](std::map<int64_t, int>& counts) {
      for (int64_t id : std::set<int64_t>(clip_ids.begin(), clip_ids.end())) {
        if (held) {
          ++counts[id];
        } else if (auto found = counts.find(id); found != counts.end() && --found->second <= 0) {
          counts.erase(found);
        }
      }
    });
    notify();
  }
  // A receive starts: listed until it ends or is canceled.
  void start_receive(ReceiveJob receive) {
    receives.with([&](std::vector<ReceiveJob>& list) { list.push_back(std::move(receive)); });
    notify();
  }
  void end_receive(int64_t id) {
    receives.with([&](std::vector<ReceiveJob>& list) {
      std::erase_if(list, [&](const ReceiveJob& receive) { return receive.id == id; });
    });
    notify();
  }
  // The user's cancel of a clip's render, from the job list or the edit
  // view: a run making it stops and ends as canceled; taken off the queue
  // before it ran, it ends so at once.
  void cancel_clip(int64_t id) {
    const bool was_waiting = !clips.remove_waiting(id).empty();
    const bool stopped = clips.stop_running(
        id, [&] { canceled_clips.with([&](std::set<int64_t>& canceled) { canceled.insert(id); }); });
    if (stopped || !was_waiting) return;
    auto cancel = cancel_waiting_clip.with([](std::function<void(int64_t)>& hook) { return hook; });
    if (cancel) cancel(id);
  }
  bool is_held(int64_t clip_id) {
    return held_clips.with([&](std::map<int64_t, int>& counts) { return counts.contains(clip_id); });
  }
};

// Where the media server answers: "http://127.0.0.1:{port}" and its two path
// tokens (32 lower-case hex each), made anew at every start.
struct MediaAddress {
  std::string base_url;
  std::string media_token;
  std::string footage_token;
};

struct CoreState {
  CoreState(LibraryPaths paths_, LibraryDb library_, LibraryDb reader_, LibraryDb search_reader_)
      : paths(std::move(paths_)),
        library(std::move(library_)),
        reader(std::move(reader_)),
        search_reader(std::move(search_reader_)) {}

  LibraryPaths paths;

  // The write connection, the read connection of commands, and the read
  // connection kept for searches so a long search holds up no other read.
  Locked<LibraryDb> library;
  // Taken in turn: the pages' reads wait only for those asked before them.
  Locked<LibraryDb, FairMutex> reader;
  Locked<LibraryDb> search_reader;

  WorkerGroup workers;
  JobBoard jobs;
  // Queues the erasing of a VOD that left the library and that nothing uses
  // (its rows and files) on the thread that erases in the background; with
  // `keep_row` its row stays, marked gone. Empty until that thread runs; a VOD
  // left unerased waits for the next start.
  Locked<std::function<void(int64_t vod_id, bool keep_row)>> queue_erase;
  // Stops what fetches a VOD's video and footage, for a VOD being deleted:
  // its video request (queued ones go; a running one is told to stop and
  // sends its own last `video-progress`, else one is sent here), its queued
  // footage requests and its footage download. Set by the fetching
  // subsystem; empty until then.
  Locked<std::function<void(int64_t vod_id)>> stop_vod_fetching;
  // The open player's hand-overs, set by the player subsystem (unset: there
  // is no player, nothing happens). The footage job calls the first when a
  // VOD's playable footage changed, the video jobs the second once a VOD's
  // video file is stored. Called with no library lock held.
  Locked<std::function<void(int64_t vod_id)>> footage_into_player;
  Locked<std::function<void(int64_t vod_id, const std::filesystem::path& file, double duration)>>
      switch_player_to_file;
  // Whether the open player plays something that doesn't show this VOD
  // (another VOD, or an edit without a piece of it): the storyboards job
  // waits while it does. Set by the player subsystem; unset, nothing plays.
  // Called with no lock held.
  Locked<std::function<bool(int64_t vod_id)>> plays_without_vod;
  // Queues footage requests the queue doesn't hold yet and wakes the footage
  // job once. Set by the fetching subsystem; unset, nothing is fetched.
  Locked<std::function<void(const std::vector<FootageRequest>&)>> request_footage;
  // The chat job's wake channel and running download (its thread is the chat
  // subsystem's): the VOD library wakes it after an add and stops a deleted
  // VOD's download.
  ChatJobControl chat_job;
  // Passes of the video, footage and clips jobs, closed while the cache is
  // cleared.
  CacheGate cache_gate;
  // The undo history of every document (the library's write lock first).
  HistoryState history;
  // Asks the file host whether a VOD has annotations, on a short-lived
  // thread of its own and one check per VOD at a time: after the VOD was
  // added (`recheck` false) or after its details were asked again (true).
  // Set by the annotations subsystem; empty until then.
  Locked<std::function<void(const VodRecord& vod, bool recheck)>> check_vod_annotations;
  // The app clipboard: none until the first copy (the library's write lock
  // first; never the library's lock while this one is held).
  Locked<std::optional<CopiedContent>> clipboard;
  MediaAddress media;
};

}  // namespace wq
