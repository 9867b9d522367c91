#pragma once
// The chat job: one long-lived thread that downloads the chat of VODs into
// the library, one VOD at a time. At start it works through every listed
// VOD whose chat is missing or failed, in library order; then it waits on
// its wake channel and downloads the chat of each VOD id it receives. Each
// VOD goes to its platform's routine (Twitch and Kick sliced, YouTube
// through yt-dlp) with a chat store, a stop flag and a progress reporter;
// the outcome is recorded in the VOD's row: "done", "none" (the platform
// has no chat for it) or "failed" with its sentence. A stopped download
// records nothing and leaves what it stored for the next run to go on from.
//
// The job takes the library's write lock only for short steps, never while
// it waits on the network. Events: `chat-progress` [VOD id, fraction] when
// the whole percentage changes, `chat-saved` with the VOD id after every
// stored batch, and `vod` once an outcome is recorded.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/base/channel.h"
#include "core/base/error.h"
#include "core/base/events.h"
#include "core/chat_download/chat_download.h"
#include "core/chat_download/chat_job_control.h"
#include "core/store/locked_library.h"

namespace wq {

// What the job works with; every part outlives the job's thread.
struct ChatJobContext {
  LibraryHandle library;  // the write connection
  ChatJobControl& control;
  EventSink& events;
  std::filesystem::path root;  // the library root: its "bin" and "work" folders
  ChatNetwork network;
};

// Sends `chat-progress` with [VOD id, fraction] when 100 × fraction, cut to
// a whole number, differs from the last one sent.
class ChatProgressReporter {
 public:
  ChatProgressReporter(EventSink& events, int64_t vod_id) : events_(events), vod_id_(vod_id) {}
  void operator()(double fraction);

 private:
  EventSink& events_;
  int64_t vod_id_;
  int32_t last_percent_ = -1;
};

// When the recording began (Unix seconds) from the differences send time −
// time of the messages saved: their median, with 20 or more; else none.
std::optional<double> start_estimate(std::vector<double> samples);

// Downloads the chat of one VOD and records the outcome (skipping a VOD
// that is gone, unlisted, or already "done" or "none").
void run_chat_vod(ChatJobContext& context, int64_t vod_id);

// The body of the job's thread: the start-up list, then each woken id in
// turn; returns once every sending end of the wake channel is gone.
void chat_job(ChatJobContext context, Receiver<int64_t> wakes);

// Sets the VOD's chat back to pending, wakes the job with it and sends its
// `vod` event, all under the write lock; fails with the library's error.
Result<void> retry_chat(LibraryHandle library, ChatJobControl& control, EventSink& events, int64_t vod_id);

}  // namespace wq
