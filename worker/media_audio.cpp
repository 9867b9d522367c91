#include "worker/media_audio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/base/number_text.h"
#include "core/media/ffmpeg_guards.h"
#include "worker/audio_window.h"

namespace wq {
namespace {

constexpr std::size_t ERROR_KEEP = 16 * 1024;

// The last line of FFmpeg's report that is not blank.
std::string last_line(const std::string& text) {
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return "";
  std::size_t begin = text.find_last_of("\r\n", end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return text.substr(begin, end + 1 - begin);
}

}  // namespace

std::vector<std::string> media_audio_arguments(const std::string& media, double start,
                                               std::optional<double> end) {
  ToolCommand command("ffmpeg");
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error"});
  ffmpeg_input_guards(command, AUDIO_DECODERS, media);
  // The seek comes before the input, so FFmpeg skips to the start instead of
  // decoding everything before it; the first sample out is the sound at `start`.
  command.args({"-ss", fixed_decimal(start, 3)});
  if (end) command.args({"-t", fixed_decimal(std::max(0.0, *end - start), 3)});
  // Full buffers into the pipe: into a pipe FFmpeg writes every decoded
  // packet on its own (47 a second of AAC sound), each one read on its own
  // here.
  command.args({"-i", media, "-map", "0:a:0", "-vn", "-sn", "-dn", "-ac", "1", "-ar",
                std::to_string(SAMPLE_RATE), "-c:a", "pcm_f32le", "-flush_packets", "0", "-f", "f32le",
                "pipe:1"});
  return command.arguments();
}

Result<std::unique_ptr<MediaAudio>> MediaAudio::open(const std::filesystem::path& ffmpeg,
                                                     const std::string& media, double start,
                                                     std::optional<double> end) {
  ToolCommand command = tool_command(ffmpeg);
  command.args(media_audio_arguments(media, start, end)).stdout_to(Stdio::pipe).stderr_to(Stdio::pipe);
  auto spawned = spawn_child(command);
  if (!spawned) return fail(std::move(spawned.error()).context("start " + home_relative(ffmpeg.string())));

  std::unique_ptr<MediaAudio> audio(new MediaAudio());
  audio->process_ = std::make_unique<ChildProcess>(std::move(spawned->process));
  audio->stopper_ = audio->process_->state();
  audio->output_ = std::move(*spawned->stdout_pipe);
  audio->error_reader_ = std::jthread([errors = audio->errors_, pipe = std::move(*spawned->stderr_pipe)] {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      errors->append(buffer, static_cast<std::size_t>(got));
      if (errors->size() > 2 * ERROR_KEEP) errors->erase(0, errors->size() - ERROR_KEEP);
    }
  });
  return audio;
}

MediaAudio::~MediaAudio() {
  if (process_) process_->kill();
}

void MediaAudio::stop() {
  stopper_->kill_group();
}

Result<std::size_t> MediaAudio::read(std::span<float> into) {
  if (!process_ || into.empty()) return 0;
  char* bytes = reinterpret_cast<char*>(into.data());
  std::size_t have = partial_.size();
  std::copy(partial_.begin(), partial_.end(), bytes);
  partial_.clear();
  while (have < sizeof(float)) {
    const ssize_t got = ::read(output_.get(), bytes + have, into.size_bytes() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(std::string("Reading FFmpeg's output failed: ") + std::strerror(errno) + ".");
    if (got == 0) {
      auto finished = finish();
      if (!finished) return fail(finished.error());
      return 0;
    }
    have += static_cast<std::size_t>(got);
  }
  const std::size_t count = have / sizeof(float);
  partial_.assign(bytes + count * sizeof(float), bytes + have);
  return count;
}

Result<void> MediaAudio::finish() {
  output_.reset();
  auto status = process_->wait();
  process_.reset();
  if (error_reader_.joinable()) error_reader_.join();
  if (!status) return fail(std::move(status.error()).context("wait for ffmpeg"));
  if (status->success()) return {};
  // "-map 0:a:0" matches nothing in a file without sound; FFmpeg's own last
  // line then only suggests how to ignore that.
  if (errors_->find("matches no streams") != std::string::npos)
    return fail("The media has no sound to transcribe.");
  const std::string reason = last_line(*errors_);
  if (reason.empty()) return fail("FFmpeg couldn't read the media (" + status->describe() + ").");
  return fail("FFmpeg couldn't read the media (" + status->describe() + "): " + reason);
}

}  // namespace wq
