/*
 * Runs FFmpeg as a child process and turns the samples it writes to a pipe into level bytes.
 * decode_levels feeds each chunk it reads to a LevelMeter, which carries a half sample and an
 * unfinished block over to the next chunk, so finish belongs after the last feed. A cancel or read
 * error is held back until the child has been killed and waited for. The two public functions
 * differ in when they learn the codecs: one probes before decoding, the other asks only after a
 * decode has failed.
 */
#include "core/media/audio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/base/file_ops.h"
#include "core/base/utf8.h"
#include "core/media/ffmpeg_guards.h"
#include "core/media/ffmpeg_probe.h"
#include "core/process/child_registry.h"
#include "core/process/collect_pipe.h"
#include "core/process/tool_command.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

constexpr unsigned SAMPLES_PER_LEVEL = 1600;  // 0.1 s at 16 kHz

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

uint8_t level_of_mean_square(double mean_square) {
  float rms = static_cast<float>(std::sqrt(mean_square));
  // Silence has an RMS of 0, whose logarithm is minus infinity; the floor gives -180 dB, which the
  // clamp below turns into 0.
  rms = std::max(rms, 1e-9f);
  // An RMS of 0.1 is -20 dB, so 40 of the 60 dB range: 40 / 60 * 255 = 170.
  float value = std::log10(rms) * 20.0f + 60.0f;
  value = value / 60.0f;
  value = value * 255.0f;
  // Converting a float outside 0 to 255 to uint8_t is undefined, so the value is limited before
  // the cast.
  value = std::clamp(value, 0.0f, 255.0f);
  value = std::clamp(std::round(value), 0.0f, 255.0f);
  return static_cast<uint8_t>(value);
}

void LevelMeter::feed(std::string_view bytes) {
  std::size_t at = 0;
  auto add = [&](uint8_t low, uint8_t high) {
    const auto sample = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    const float x = static_cast<float>(sample) / 32768.0f;
    sum_ += static_cast<double>(x) * static_cast<double>(x);
    if (++count_ == SAMPLES_PER_LEVEL) {
      levels_.push_back(level_of_mean_square(sum_ / SAMPLES_PER_LEVEL));
      sum_ = 0;
      count_ = 0;
    }
  };
  // An empty chunk has no byte to complete the sample with, so the held byte must wait for the
  // next one. With chunks of 3 bytes, the first yields one sample and holds a byte; the second
  // pairs its first byte with that and yields two.
  if (low_byte_ >= 0 && !bytes.empty()) {
    add(static_cast<uint8_t>(low_byte_), static_cast<uint8_t>(bytes[0]));
    low_byte_ = -1;
    at = 1;
  }
  // Written as `at + 1 < size` because `size - 1` would wrap around for an empty chunk.
  for (; at + 1 < bytes.size(); at += 2)
    add(static_cast<uint8_t>(bytes[at]), static_cast<uint8_t>(bytes[at + 1]));
  if (at < bytes.size()) low_byte_ = static_cast<uint8_t>(bytes[at]);
}

std::vector<uint8_t> LevelMeter::finish() {
  // Divides by the samples really present, so a short last block is not made quieter than it is.
  if (count_ > 0) levels_.push_back(level_of_mean_square(sum_ / count_));
  sum_ = 0;
  count_ = 0;
  return std::move(levels_);
}

namespace {

// The decode itself, whatever the file holds: one without sound fails.
Result<std::vector<uint8_t>> decode_levels(const fs::path& ffmpeg, const fs::path& media,
                                           const std::atomic<bool>& stop) {
  ToolCommand command = tool_command(ffmpeg);
  ffmpeg_input_guards(command, AUDIO_DECODERS, media.string());
  // Full buffers into the pipe: into a pipe FFmpeg writes every decoded
  // packet on its own (47 a second of AAC sound, 700 bytes each here), each
  // one read on its own here, which cost the decode a third more time than
  // the decoding. The samples are the same.
  command.args({"-nostdin", "-hide_banner", "-loglevel", "error", "-i", media.string(), "-vn", "-ac", "1",
                "-ar", "16000", "-flush_packets", "0", "-f", "s16le", "pipe:1"});
  command.stdin_to(Stdio::null).stdout_to(Stdio::pipe).stderr_to(Stdio::pipe);
  auto spawned = spawn_child(command);
  if (!spawned) return fail(std::move(spawned.error()).context("start ffmpeg"));
  ChildProcess& child = spawned->process;
  const ChildRegistration registration = child.register_child();
  // Gathers the error output while the loop below reads the samples; with nobody reading it, a
  // full stderr pipe would block FFmpeg and the loop with it.
  PipeCollector errors(std::move(*spawned->stderr_pipe));
  const UniqueFd samples = std::move(*spawned->stdout_pipe);

  LevelMeter meter;
  std::optional<Error> stopped;
  // One buffer per thread, which keeps 64 KiB off the stack.
  static thread_local char buffer[65536];
  if (stop.load()) stopped = Error::canceled();
  while (!stopped) {
    const ssize_t got = ::read(samples.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      stopped = system_error(errno);
      break;
    }
    if (got == 0) break;
    meter.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (stop.load()) stopped = Error::canceled();
  }
  // Must come before the wait: nobody reads the samples any more, so FFmpeg could block on a full
  // pipe and never exit.
  if (stopped) child.kill();
  auto status = child.wait();
  if (!status) return fail(std::move(status.error()));
  const std::string error_text = errors.join();
  // Tested before the exit status, because a killed child does not exit with success and a cancel
  // would be reported as an FFmpeg failure.
  if (stopped) return fail(std::move(*stopped));
  if (!status->success()) return fail("ffmpeg failed: " + trimmed(lossy_utf8(error_text)));
  return meter.finish();
}

}  // namespace

Result<std::vector<uint8_t>> audio_levels(const fs::path& ffmpeg, const fs::path& media,
                                          const std::atomic<bool>& stop) {
  auto streams = probe_codecs(ffmpeg, media.string(), &stop);
  if (!streams) return fail(std::move(streams.error()));
  // A file with neither pictures nor sound goes on to the decode and gets its error.
  if (streams->video && !streams->audio) return std::vector<uint8_t>();
  return decode_levels(ffmpeg, media, stop);
}

Result<std::vector<uint8_t>> audio_levels_probed_beside(const fs::path& ffmpeg, const fs::path& media,
                                                        const std::function<Result<Streams>()>& streams,
                                                        const std::atomic<bool>& stop) {
  auto levels = decode_levels(ffmpeg, media, stop);
  if (levels || levels.error().is_canceled()) return levels;
  auto probed = streams();
  // The probe's error replaces the decode's, as audio_levels would have reported it.
  if (!probed) return fail(std::move(probed.error()));
  if (probed->video && !probed->audio) return std::vector<uint8_t>();
  return levels;
}

}  // namespace wq
