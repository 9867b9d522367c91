/*
 * Describes a pasted link by running yt-dlp and turning its JSON into a VodInfo, saving the raw
 * JSON for later use. If that fails on a Kick VOD link, Kick's web API supplies the VodInfo and
 * the playlist address, and yt-dlp runs again on the playlist for the file. Both runs share one
 * routine, which drains the child's two pipes on threads while it polls for exit or cancellation.
 * The caller's cancel flag is passed to each of these steps.
 */
#include "core/fetch/resolve_link.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/base/json_text.h"
#include "core/base/utf8.h"
#include "core/fetch/downloader_error.h"
#include "core/fetch/kick.h"
#include "core/fetch/vod_info_from_ytdlp.h"
#include "core/fetch/web_link.h"
#include "core/fetch/whole_file.h"
#include "core/fetch/ytdlp_command.h"
#include "core/process/child_process.h"
#include "core/process/child_registry.h"

namespace wq {

namespace {

using namespace std::chrono_literals;

// Drains a pipe to its end; a read error ends it quietly with what it has.
void read_all(UniqueFd pipe, std::string& out) {
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    // A signal that interrupts the read isn't the end of the pipe; stopping here would cut the
    // output short.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

// Kick's web API and then yt-dlp on the playlist it names. `first_failure`
// is yt-dlp's failure on the pasted link.
Result<VodInfo> resolve_through_kick(const YtDlpTool& ytdlp, std::string_view link,
                                     const std::filesystem::path& info_json, const std::atomic<bool>& cancel,
                                     Error first_failure) {
  auto kick = kick_vod_info(link, cancel);
  if (!kick) {
    // A cancellation stays a plain one instead of being wrapped in yt-dlp's earlier failure.
    if (kick.error().is_canceled()) return fail(std::move(kick.error()));
    // Kick's failure is what the user reads; yt-dlp's comes after it.
    Error combined(first_failure.text());
    combined.context(kick.error().text());
    return fail(std::move(combined));
  }
  auto playlist = check_web_link(kick->playback_url);
  if (!playlist) return fail(std::move(playlist.error()));
  // The address comes from the API's answer, not from the user, so its host is checked before
  // yt-dlp is run on it.
  if (!is_kick_host(*playlist)) return fail(std::string(kKickStreamElsewhere));
  auto described = run_ytdlp_json(ytdlp_command(ytdlp), *playlist, cancel);
  if (!described) return fail(std::move(described.error()));
  // The saved file describes the playlist, while the returned VodInfo is the one from Kick.
  if (auto wrote = write_whole_file(info_json, described->raw); !wrote) return fail(std::move(wrote.error()));
  return std::move(kick->info);
}

}  // namespace

Result<YtDlpJson> run_ytdlp_json(ToolCommand command, std::string_view address,
                                 const std::atomic<bool>& cancel, bool without_script_runtime) {
  // "--" ends the options, so a link that starts with "-" is never read as one.
  command.arg("-J").arg("--no-playlist").arg("--no-warnings").arg("--").arg(std::string(address));
  command.stdin_to(Stdio::null).stdout_to(Stdio::pipe).stderr_to(Stdio::pipe);
  auto spawned = spawn_child(command);
  if (!spawned) return fail(std::move(spawned.error()).context("run yt-dlp"));
  ChildProcess& child = spawned->process;
  ChildRegistration registration = child.register_child();

  // The readers own their buffers until they are joined; on cancel they are
  // left to end when their pipes close.
  auto out = std::make_shared<std::string>();
  auto err = std::make_shared<std::string>();
  // Each pipe needs its own reader: a child that fills a pipe nobody drains blocks on writing and
  // never exits.
  std::thread out_reader(
      [pipe = std::move(*spawned->stdout_pipe), out]() mutable { read_all(std::move(pipe), *out); });
  std::thread err_reader(
      [pipe = std::move(*spawned->stderr_pipe), err]() mutable { read_all(std::move(pipe), *err); });

  std::optional<ExitStatus> status;
  while (!status) {
    if (cancel.load()) {
      child.kill();
      // Destroying a joinable std::thread ends the program, so each early return must detach both.
      // Joining could wait on a pipe still held open by a process the child started.
      out_reader.detach();
      err_reader.detach();
      return fail(Error::canceled());
    }
    auto ended = child.try_wait();
    if (!ended) {
      child.kill();
      out_reader.detach();
      err_reader.detach();
      return fail(std::move(ended.error()));
    }
    if (*ended) {
      status = **ended;
      break;
    }
    // Bounds how late a cancel or an exit is noticed to about this long.
    std::this_thread::sleep_for(100ms);
  }
  // The child's exit doesn't mean its output has been read; the buffers may be used only after
  // both joins.
  out_reader.join();
  err_reader.join();
  if (!status->success()) return fail(explain_downloader_error(lossy_utf8(*err), without_script_runtime));
  auto document = parse_json(*out);
  if (!document) return fail(std::move(document.error()).context("parse yt-dlp output"));
  return YtDlpJson{std::move(*document), std::move(*out)};
}

Result<VodInfo> resolve_link(const YtDlpTool& ytdlp, std::string_view link,
                             const std::filesystem::path& info_json, const std::atomic<bool>& cancel) {
  // The last argument only affects how a failure is explained.
  auto described = run_ytdlp_json(ytdlp_command_no_generic(ytdlp), link, cancel, !ytdlp.js_runtime);
  Result<VodInfo> info = described ? vod_info_from_ytdlp(described->document) : fail(described.error());
  if (info) {
    // Written only once the document has given a VodInfo, so output that can't be used leaves no
    // new file.
    if (auto wrote = write_whole_file(info_json, described->raw); !wrote)
      return fail(std::move(wrote.error()));
    return info;
  }
  // The fallback also covers a run that succeeded but whose document gave no VodInfo. Other links,
  // and cancellations, keep the first error.
  if (!parse_kick_vod_link(link) || info.error().is_canceled()) return info;
  return resolve_through_kick(ytdlp, link, info_json, cancel, std::move(info.error()));
}

}  // namespace wq
