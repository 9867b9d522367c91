#pragma once
// The managed application state: built once by starting the work (only when
// the library opened), registered with the shell, fetched by type by every
// command and by job code, and never replaced or dropped while the program
// runs. Every lock is independent of the others except where noted: the exit
// sequence takes `library` first and keeps it, then `clipboard`.
//
// Fields whose content belongs to subsystems that are not built yet are
// created empty here; their owners give them their meaning.

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/base/channel.h"
#include "core/store/library_db.h"
#include "desktop/app_core/job_queue.h"
#include "desktop/app_core/locked.h"

namespace wq {

// The flags and state of one long operation of the tools setup or the GPU
// add-on: `running` is claimed by compare-and-set, `cancel` asks it to stop,
// `state` is what its status command reads (the operation's own record).
struct TaskCells {
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Locked<std::optional<nlohmann::json>>> state =
      std::make_shared<Locked<std::optional<nlohmann::json>>>();
};

// Two new flags at false and an empty state.
inline TaskCells new_worker_signal() {
  return TaskCells{};
}

// What the two transcription threads share with the commands that pause,
// cancel or delete transcription work. While `hold` is true the threads take
// no work.
struct WorkerShared {
  std::vector<int64_t> stretches_in_work;
  bool hold = true;
};

// The two wake senders: the first reaches "download", the second "transcribe".
struct WorkerWake {
  Sender<std::monostate> download;
  Sender<std::monostate> transcribe;
};

struct WorkerGroup {
  Locked<WorkerWake> wake;
  std::shared_ptr<Locked<WorkerShared>> shared = std::make_shared<Locked<WorkerShared>>();
};

// Progress of one job of a kind: (job id, progress; NaN while unknown).
struct JobProgress {
  int64_t id = 0;
  double progress = std::nan("");
};

// A search's cancellation counter: the newest search holds the highest number.
using SearchGeneration = std::shared_ptr<std::atomic<uint64_t>>;

// The footage job's queue: requests and the one in progress, a condition
// variable the "footage" thread waits on while the queue is empty, and a
// second flag that thread checks.
struct FootageRequest {
  int64_t vod_id = 0;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};
struct FootageQueue {
  Locked<std::deque<FootageRequest>> requests;
  Locked<std::optional<FootageRequest>> in_progress;
  std::condition_variable_any woken;
  Locked<bool> flag;
};

// The app clipboard's content: copied items, copied text, clips cut and not
// yet pasted. Its fields belong to the edits subsystem.
struct AppClipboard {
  nlohmann::json content;
};

// The clip work group of the clips subsystem: created empty, handed whole to
// the start of the clip work.
struct EditRenders {
  std::shared_ptr<Locked<std::map<int64_t, nlohmann::json>>> renders =
      std::make_shared<Locked<std::map<int64_t, nlohmann::json>>>();
  std::shared_ptr<JobQueue<int64_t>> queue = std::make_shared<JobQueue<int64_t>>();
  std::shared_ptr<JobNotifier> notifier = std::make_shared<JobNotifier>();
  std::atomic<bool> started = false;
};
struct ClipWork {
  JobSlot<int64_t> clips;
  std::array<std::shared_ptr<Locked<std::map<int64_t, nlohmann::json>>>, 3> maps = {
      std::make_shared<Locked<std::map<int64_t, nlohmann::json>>>(),
      std::make_shared<Locked<std::map<int64_t, nlohmann::json>>>(),
      std::make_shared<Locked<std::map<int64_t, nlohmann::json>>>()};
  EditRenders edit_renders;
  Locked<std::map<int64_t, std::array<uint8_t, 16>>> entries;
  Locked<std::set<std::string>> names;
};

// Undo and redo: the view the user looks at and the two maps of entries.
struct History {
  std::optional<nlohmann::json> view;
  std::map<std::string, nlohmann::json> undo;
  std::map<std::string, nlohmann::json> redo;
};

// One erase request: the VOD and whether its files stay.
struct EraseEntry {
  int64_t id = 0;
  bool keep_files = false;
};

struct AppState {
  LibraryPaths paths;

  Locked<LibraryDb> library;
  Locked<LibraryDb> reader;
  Locked<LibraryDb> search_reader;
  SearchGeneration search_generation = std::make_shared<std::atomic<uint64_t>>(0);

  WorkerGroup worker;
  TaskCells setup_task;
  TaskCells gpu_task;

  std::string media_base_url;  // "http://127.0.0.1:{port}"
  std::string media_token;     // 32 lower-case hex
  std::string footage_token;   // 32 lower-case hex

  Locked<Sender<int64_t>> chat_requests;
  Locked<std::optional<std::pair<int64_t, std::shared_ptr<std::atomic<bool>>>>> chat_running;
  std::array<Locked<std::optional<JobProgress>>, 2> job_status;  // 0: clips and renders, 1: erasing
  Locked<std::optional<Sender<std::monostate>>> job_list_sender;
  Locked<std::vector<std::shared_ptr<nlohmann::json>>> receives;
  std::atomic<uint64_t> next_receive_id = 1;

  ClipWork clip_work;
  JobSlot<EraseEntry> erase_jobs;
  FootageQueue footage_queue;
  Locked<std::optional<std::string>> footage_file;
  JobSlot<int64_t> video_jobs;
  JobSlot<int64_t> storyboard_jobs;
  std::array<Locked<std::map<int64_t, nlohmann::json>>, 2> storyboard_cache;
  Locked<History> history;
  Locked<std::optional<AppClipboard>> clipboard;
  Locked<uint64_t> player_plan_seq;
  Locked<std::optional<nlohmann::json>> open_player;
  Locked<std::optional<nlohmann::json>> embed_player;
  Locked<std::map<uint64_t, std::shared_ptr<std::atomic<bool>>>> adds;
  Locked<std::set<int64_t>> refreshing;

  AppState(LibraryPaths paths_, LibraryDb library_, LibraryDb reader_, LibraryDb search_reader_)
      : paths(std::move(paths_)),
        library(std::move(library_)),
        reader(std::move(reader_)),
        search_reader(std::move(search_reader_)) {}
};

}  // namespace wq
