/*
 * Runs FFmpeg as a child process that copies streams into an MP4 and turns its progress output
 * into shares from 0 to 1. Progress lines go from the child's stdout through a reader thread and a
 * channel to the calling thread, which parses them, calls the callback and looks at the stop flag.
 * Error output is collected apart and used for the failure message. Once the loop ends, the reader
 * is joined, the child waited for and the error text taken before the outcome is judged: first a
 * stop, then the exit status, then the rename.
 */
#include "core/footage/footage_remux.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/base/channel.h"
#include "core/base/white_space.h"
#include "core/media/ffmpeg_guards.h"
#include "core/process/child_process.h"
#include "core/process/child_registry.h"
#include "core/process/collect_pipe.h"
#include "core/process/pump_lines.h"
#include "core/process/stderr_tail.h"

namespace wq {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kOutTime = "out_time_us=";

void remove_quietly(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
}

}  // namespace

std::optional<double> remux_progress(std::string_view line, double duration) {
  // The prefix holds the "=", so "out_time_ms=5000000" is turned away here rather than read in the
  // wrong unit.
  if (!line.starts_with(kOutTime)) return std::nullopt;
  // from_chars skips no leading spaces, so the text is trimmed first.
  const std::string_view text = trim_ascii_space(line.substr(kOutTime.size()));
  double micros = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), micros);
  // The whole text has to be one number: the end check turns away digits followed by other text.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // With a duration of 10, "out_time_us=5000000" gives 5 s / 10 s = 0.5. A positive time over a
  // duration of 0 gives infinity, which the clamp makes 1.
  const double share = micros / 1'000'000.0 / duration;
  // A duration of 0 with a time of 0 gives no share.
  if (std::isnan(share)) return std::nullopt;
  return std::clamp(share, 0.0, 1.0);
}

fs::path remux_temporary_path(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".part");
}

Result<void> remux_to_mp4(const fs::path& ffmpeg, const std::string& location, const fs::path& target,
                          double duration, const std::atomic<bool>& stop,
                          const DownloadFraction& on_progress) {
  // A bare "7.mp4" has no parent path and fails here; "media/" has a parent but no file name and
  // fails at the next check.
  if (target.parent_path().empty()) return fail("no folder for the video");
  if (target.filename().empty()) return fail("no file name for the video");
  std::error_code made;
  fs::create_directories(target.parent_path(), made);
  if (made) return fail(system_error(made.value()).context("make the folder for the video"));
  const fs::path temporary = remux_temporary_path(target);

  ToolCommand command = tool_command(ffmpeg);
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error"});
  ffmpeg_input_guards(command, std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS), location);
  // The "?" makes a stream optional, so a source without sound still maps. The format is named
  // with "-f mp4" because the temporary name ends in ".part", which tells FFmpeg no format. "-y"
  // overwrites a temporary file left from an earlier run.
  command.args({"-i", location, "-map", "0:v:0?", "-map", "0:a:0?", "-c", "copy", "-movflags", "+faststart",
                "-f", "mp4", "-progress", "pipe:1", "-y", temporary.string()});
  command.stdin_to(Stdio::null).stdout_to(Stdio::pipe).stderr_to(Stdio::pipe);

  auto spawned = spawn_child(command);
  if (!spawned) return fail(std::move(spawned.error()).context("start ffmpeg"));
  ChildProcess& child = spawned->process;
  ChildRegistration registration = child.register_child();
  if (!spawned->stderr_pipe) {
    child.kill();
    return fail("ffmpeg's errors");
  }
  if (!spawned->stdout_pipe) {
    child.kill();
    return fail("ffmpeg's progress");
  }
  PipeCollector errors(std::move(*spawned->stderr_pipe));
  auto [sender, lines] = make_channel<std::string>();
  // The sender moves into the reader thread, so no copy stays here to keep the channel connected
  // once the thread is done with it.
  std::thread reader(pump_lines, std::move(*spawned->stdout_pipe), std::move(sender));

  // The stop flag is looked at between lines and while FFmpeg is quiet, so a
  // stop takes effect within a tenth of a second.
  bool stopped = false;
  for (;;) {
    std::optional<std::string> line;
    const auto got = lines.receive_for(line, 100ms);
    if (got == ReceiveStatus::disconnected) break;
    if (stop.load()) {
      child.kill();
      stopped = true;
      break;
    }
    // A quiet tenth of a second brings no line; the pass then served to look at the stop flag.
    if (!line) continue;
    if (auto share = remux_progress(*line, duration); share && on_progress) on_progress(*share);
  }
  // From here to the join nothing may return: destroying a thread that is still joinable ends the
  // program.
  lines.close();
  reader.join();
  auto status = child.wait();
  const std::string error_text(trim_ascii_space(errors.join()));
  // A stop that came as FFmpeg ended still stops: the request is withdrawn.
  if (stopped || stop.load()) {
    remove_quietly(temporary);
    return fail(Error::canceled());
  }
  if (!status) return fail(std::move(status.error()).context("wait for ffmpeg"));
  if (!status->success()) {
    remove_quietly(temporary);
    return fail("ffmpeg couldn't make the video: " + stderr_tail(error_text, 3));
  }
  std::error_code renamed;
  fs::rename(temporary, target, renamed);
  if (renamed)
    return fail(system_error(renamed.value()).context("name the video " + home_relative(target.string())));
  // Sent after the rename, so a successful run ends with a full share even if FFmpeg's last line
  // told less.
  if (on_progress) on_progress(1.0);
  return {};
}

}  // namespace wq
