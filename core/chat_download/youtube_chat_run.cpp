/*
 * Runs yt-dlp to fetch a VOD's live-chat replay and stores the messages as the file grows. One
 * loop waits on the child's error output and, between waits, checks the stop flag and reads what
 * the file has gained. Once that output ends, the exit status decides between a last read and an
 * error. Failures in this stage are held in outcome_error so that the replay files are removed
 * before the result is returned.
 */
#include "core/chat_download/youtube_chat_run.h"

#include <chrono>
#include <deque>
#include <thread>

#include "core/chat_download/youtube_replay.h"
#include "core/fetch/downloader_error.h"
#include "core/fetch/ytdlp_command.h"
#include "core/process/child_process.h"
#include "core/process/child_registry.h"
#include "core/process/pump_lines.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// yt-dlp's error lines are read up to this length; a longer one ends the
// reading (and so, soon, yt-dlp).
constexpr std::size_t kMaxErrorLine = 64 * 1024;

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

ChatOutcome run_youtube_chat(const VodRecord& vod, ChatStore& store, std::atomic<bool>& stop,
                             const ChatProgress& report, const std::optional<YtDlpTool>& ytdlp,
                             const fs::path& work_base) {
  if (!ytdlp) return fail("The video downloader isn't installed yet.");
  std::error_code made;
  fs::create_directories(work_base.parent_path(), made);
  if (made)
    return fail(
        Error::system(made.value()).context("make " + home_relative(work_base.parent_path().string())));
  const fs::path complete = work_base.string() + ".live_chat.json";
  const fs::path partial = complete.string() + ".part";
  // A stale replay of an earlier run must never be read as this one's.
  remove_quietly(complete);
  remove_quietly(partial);

  ToolCommand command = ytdlp_command_no_generic(*ytdlp);
  command.args({"--skip-download", "--write-subs", "--sub-langs", "live_chat", "--no-playlist",
                "--no-warnings", "-o", escape_template(work_base.string()), "--", vod.url});
  command.stdin_to(Stdio::null).stdout_to(Stdio::null).stderr_to(Stdio::pipe);
  auto spawned = spawn_child(command);
  if (!spawned) return fail(std::move(spawned.error()).context("start yt-dlp"));
  ChildProcess& child = spawned->process;
  ChildRegistration registration = child.register_child();
  auto [sender, error_output] = make_channel<PumpedLine>();
  std::thread error_reader(pump_bounded_lines, std::move(*spawned->stderr_pipe), sender, kMaxErrorLine);
  // Leaves the reader thread's sender as the one that keeps the channel open, so the loop below
  // sees a disconnect when that thread ends.
  sender.reset();

  // The ".part" name is tried first. A descriptor opened on it stays valid when the file is
  // renamed, so reading goes on without reopening.
  YoutubeReplayReader reader{{partial, complete}, {}, {}, false};
  YoutubeReplayContext context{store, false, {}, std::chrono::steady_clock::now(), std::nullopt, report};
  // A missing or zero duration stays unset, which turns progress off and avoids dividing by zero.
  if (vod.duration && *vod.duration > 0) context.duration = vod.duration;
  std::deque<std::string> error_lines;
  std::optional<Error> outcome_error;

  // Ends yt-dlp's tree and leaves its error output to end by itself.
  auto abandon = [&](Error error) {
    // The thread is detached, not joined, so this needn't wait for the pipe to close.
    child.kill();
    error_output.close();
    error_reader.detach();
    outcome_error = std::move(error);
  };
  while (true) {
    std::optional<PumpedLine> line;
    // A timeout leaves the line empty and falls through, so the stop flag and the file are looked
    // at about every 100 ms even when yt-dlp is silent.
    const ReceiveStatus got = error_output.receive_for(line, std::chrono::milliseconds(100));
    if (got == ReceiveStatus::disconnected) break;
    if (line && !line->too_long) {
      error_lines.push_back(std::move(line->text));
      if (error_lines.size() > kKeptErrorLines) error_lines.pop_front();
    }
    if (stop.load()) {
      abandon(Error::canceled());
      break;
    }
    if (auto read = read_youtube_chat_file(reader, context, false); !read) {
      abandon(std::move(read.error()));
      break;
    }
  }
  // After abandon the thread is already detached, and joining it would throw.
  if (!outcome_error) {
    error_reader.join();
    auto status = child.wait();
    if (!status) {
      outcome_error = std::move(status.error());
    } else if (!status->success()) {
      std::string joined;
      for (const std::string& text : error_lines) joined += (joined.empty() ? "" : "\n") + text;
      outcome_error = Error(explain_downloader_error(joined));
    } else if (auto read = read_youtube_chat_file(reader, context, true); !read) {
      outcome_error = std::move(read.error());
    }
  }
  remove_quietly(complete);
  remove_quietly(partial);
  if (outcome_error) return fail(std::move(*outcome_error));
  // yt-dlp succeeded without writing a replay; chat stored earlier stays untouched.
  if (!reader.opened()) return ChatHandled::not_handled;
  // The replay was there but held no line, so the old chat hasn't been deleted yet.
  if (!context.started) {
    if (auto deleted = delete_vod_chat(store); !deleted) return fail(std::move(deleted.error()));
  }
  // Stores the last messages, which reached neither the size nor the time that triggers a save.
  if (auto saved = save_chat_slice(store, context.pending, {}); !saved) return fail(std::move(saved.error()));
  return ChatHandled::handled;
}

}  // namespace wq
