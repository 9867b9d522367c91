#include "player/decode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "core/base/named_thread.h"
#include "core/base/unique_fd.h"
#include "core/process/tool_command.h"
#include "core/transcription/ffmpeg_guards.h"

namespace wq {

namespace {

constexpr std::size_t DECODE_THREAD_STACK = 2 * 1024 * 1024;
// A larger pipe lets FFmpeg write a whole frame with fewer wake-ups of the
// reader; the system may refuse, and the default then serves.
constexpr int PIPE_BYTES = 1024 * 1024;

std::atomic<std::uint64_t> next_frame_id{0};

std::string fixed_six(double value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, written.ptr);
}

// The shortest decimal that reads back as the same number, never with an exponent.
std::string shortest(double value) {
  char text[400];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

bool is_transport_stream(const std::filesystem::path& source) {
  const std::string extension = source.extension().string();
  return extension.size() == 3 && std::tolower(static_cast<unsigned char>(extension[1])) == 't' &&
         std::tolower(static_cast<unsigned char>(extension[2])) == 's';
}

std::uint32_t even_scaled(std::uint32_t side, double scale) {
  const double scaled = 2 * std::round(side * scale / 2);
  const auto value = static_cast<std::uint32_t>(std::min<double>(scaled, MAX_FRAME_SIDE));
  return value == 0 ? 2 : value;
}

// Fills `buffer` from the pipe; false when the pipe ended or failed first.
bool read_whole(int fd, std::uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read = ::read(fd, buffer + got, size - got);
    if (read > 0) {
      got += static_cast<std::size_t>(read);
    } else if (read == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

struct FrameStamp {
  double start = 0;
  double fps = 30;
  FrameSize size;
  bool full_range = false;
  std::uint8_t matrix = MATRIX_BT601;
};

// Body of thread "decode": whole frames from the pipe into the channel until
// the pipe ends (a short last frame is dropped) or the receiver is gone.
void read_video_frames(UniqueFd pipe, Sender<FrameRef> frames, FrameStamp stamp) {
  const std::size_t size = frame_byte_size(stamp.size.width, stamp.size.height);
  for (std::uint64_t count = 0;; ++count) {
    auto frame = std::make_shared<Frame>();
    frame->pixels = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (!read_whole(pipe.get(), frame->pixels.get(), size)) return;
    frame->size = size;
    frame->id = next_frame_id.fetch_add(1);
    frame->time = stamp.start + static_cast<double>(count) / stamp.fps;
    frame->width = stamp.size.width;
    frame->height = stamp.size.height;
    frame->full_range = stamp.full_range;
    frame->matrix = stamp.matrix;
    if (!frames.send(std::move(frame))) return;
  }
}

}  // namespace

FrameSize decoder_output_size(std::uint32_t width, std::uint32_t height) {
  if (width <= MAX_FRAME_SIDE && height <= MAX_FRAME_SIDE) return {width, height};
  const double scale = static_cast<double>(MAX_FRAME_SIDE) / std::max(width, height);
  return {even_scaled(width, scale), even_scaled(height, scale)};
}

std::vector<std::string> video_decoder_arguments(const std::filesystem::path& source, const VideoInfo& info,
                                                 double start) {
  const double fps = usable_fps(info.fps);
  const FrameSize size = decoder_output_size(info.width, info.height);
  const double at = std::isfinite(start) ? start : 0;
  double seek = std::max(at, 0.0);
  std::string filter;
  if (is_transport_stream(source)) {
    seek = std::max(at - 5, 0.0);
    if (at > seek)
      filter = "trim=start=" + fixed_six(std::max(at - seek - 0.5 / fps, 0.0)) + ",setpts=PTS-STARTPTS,";
  }
  // The source's range named on both sides: a picture that needs no scaling
  // then passes the filter untouched instead of being copied through it.
  const std::string range = info.full_range ? "pc" : "tv";
  filter += "scale=" + std::to_string(size.width) + ":" + std::to_string(size.height) + ":in_range=" + range +
            ":out_range=" + range;

  ToolCommand guards("ffmpeg");
  ffmpeg_input_guards(guards, std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS),
                      source.string());
  std::vector<std::string> arguments = guards.arguments();
  arguments.insert(arguments.end(),
                   {"-hide_banner",  "-nostdin",  "-loglevel",     "error", "-noautorotate", "-ss",
                    fixed_six(seek), "-i",        source.string(), "-map",  "0:v:0",         "-vf",
                    filter,          "-fps_mode", "cfr",           "-r",    shortest(fps),   "-f",
                    "rawvideo",      "-pix_fmt",  "yuv420p",       "pipe:1"});
  return arguments;
}

VideoDecoder::VideoDecoder(ChildProcess child, Receiver<FrameRef> frames, ChildRegistration registration)
    : child_(std::move(child)), frames_(std::move(frames)), registration_(std::move(registration)) {}

VideoDecoder::VideoDecoder(VideoDecoder&& other) noexcept
    : child_(std::exchange(other.child_, std::nullopt)),
      frames_(std::move(other.frames_)),
      registration_(std::move(other.registration_)) {}

VideoDecoder& VideoDecoder::operator=(VideoDecoder&& other) noexcept {
  if (this != &other) {
    end();
    child_ = std::exchange(other.child_, std::nullopt);
    frames_ = std::move(other.frames_);
    registration_ = std::move(other.registration_);
  }
  return *this;
}

void VideoDecoder::end() {
  if (child_) {
    kill_process_tree({child_->state()});
    child_.reset();
  }
  frames_.close();
  registration_.end();
}

ReceiveStatus VideoDecoder::receive_for(std::optional<FrameRef>& frame, std::chrono::milliseconds timeout) {
  return frames_.receive_for(frame, timeout);
}

Result<VideoDecoder> start_video_decoder(const std::filesystem::path& ffmpeg,
                                         const std::filesystem::path& source, const VideoInfo& info,
                                         double start) {
  ToolCommand command = tool_command(ffmpeg);
  command.args(video_decoder_arguments(source, info, start))
      .stdin_to(Stdio::null)
      .stdout_to(Stdio::pipe)
      .stderr_to(Stdio::inherit);
  auto spawned = spawn_child(command);
  if (!spawned) return fail(std::move(spawned.error()).context("run " + home_relative(ffmpeg.string())));
  if (!spawned->stdout_pipe) {
    spawned->process.kill();
    return fail("ffmpeg's output");
  }
  UniqueFd pipe = std::move(*spawned->stdout_pipe);
  (void)::fcntl(pipe.get(), F_SETPIPE_SZ, PIPE_BYTES);
  auto [sender, receiver] = make_channel<FrameRef>(DECODER_CHANNEL_FRAMES);
  const FrameStamp stamp{start, usable_fps(info.fps), decoder_output_size(info.width, info.height),
                         info.full_range, info.matrix};
  auto reader = [pipe = std::make_shared<UniqueFd>(std::move(pipe)), sender = std::move(sender),
                 stamp]() mutable { read_video_frames(std::move(*pipe), std::move(sender), stamp); };
  if (auto started = start_detached_thread("decode", DECODE_THREAD_STACK, std::move(reader)); !started) {
    spawned->process.kill();
    return fail(std::move(started.error()));
  }
  ChildRegistration registration = spawned->process.register_child();
  return VideoDecoder(std::move(spawned->process), std::move(receiver), std::move(registration));
}

}  // namespace wq
