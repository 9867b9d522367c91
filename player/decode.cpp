#include "player/decode.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/base/number_text.h"
#include "core/base/unique_fd.h"
#include "core/media/ffmpeg_guards.h"
#include "core/process/tool_command.h"

namespace wq {

namespace {

// A larger pipe lets FFmpeg write a whole frame with fewer wake-ups of the
// reader.
constexpr int PIPE_BYTES = 1024 * 1024;

// A start before this (file seconds) reads the file from its beginning: a
// recording's picture often starts, or has its first key frame, a little
// after its sound.
constexpr double READ_FROM_START_BELOW = 1.0;

// Decoding threads of a picture decoder.
constexpr int DECODER_THREADS = 8;

// How far past the picture's first key frame a seek must be to be sure to
// land no earlier than it is asked.
constexpr double KEY_SEEK_MARGIN = 0.25;

std::atomic<std::uint64_t> next_frame_id{0};

std::uint32_t even_scaled(std::uint32_t side, double scale) {
  const double scaled = 2 * std::round(side * scale / 2);
  const auto value = static_cast<std::uint32_t>(std::min<double>(scaled, MAX_FRAME_SIDE));
  return value == 0 ? 2 : value;
}

struct FrameStamp {
  double start = 0;
  double fps = 30;
  FrameSize size;
  bool full_range = false;
  std::uint8_t matrix = MATRIX_BT601;
};

}  // namespace

// Where a stand-by decoder's frames start, told by its aim; its reader waits
// for it before stamping the first frame.
struct StandbyAim {
  std::mutex lock;
  std::condition_variable told;
  std::optional<double> start;
  bool dropped = false;

  // The start, or none when the stand-by was dropped unaimed.
  std::optional<double> wait() {
    std::unique_lock held(lock);
    told.wait(held, [&] { return start || dropped; });
    return start;
  }
  void tell(std::optional<double> at) {
    {
      std::lock_guard held(lock);
      start = at;
      dropped = !at;
    }
    told.notify_all();
  }
};

namespace {

// Body of thread "decode": whole frames from the pipe into the channel until
// the pipe ends (a short last frame is dropped) or the receiver is gone. A
// stand-by's reader learns the first frame's time from its aim.
void read_video_frames(UniqueFd pipe, Sender<FrameRef> frames, FrameStamp stamp,
                       std::shared_ptr<StandbyAim> aim = nullptr) {
  const std::size_t size = frame_byte_size(stamp.size.width, stamp.size.height);
  for (std::uint64_t count = 0;; ++count) {
    auto frame = std::make_shared<Frame>();
    frame->pixels = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (read_fully(pipe.get(), frame->pixels.get(), size) < size) return;
    if (aim) {
      const auto start = aim->wait();
      if (!start) return;
      stamp.start = *start;
      aim.reset();
    }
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

bool is_transport_stream(const std::filesystem::path& source) {
  std::string extension = source.extension().string();
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  // Camcorders and Blu-ray discs write the same stream format as .m2ts or .mts.
  return extension == ".ts" || extension == ".m2ts" || extension == ".mts" || extension == ".m2t";
}

FrameSize decoder_output_size(std::uint32_t width, std::uint32_t height) {
  if (width <= MAX_FRAME_SIDE && height <= MAX_FRAME_SIDE) return {width, height};
  const double scale = static_cast<double>(MAX_FRAME_SIDE) / std::max(width, height);
  return {even_scaled(width, scale), even_scaled(height, scale)};
}

InputSeek input_seek(const std::filesystem::path& source, double start, double first_key_time) {
  const double at = std::isfinite(start) ? std::max(start, 0.0) : 0.0;
  // FFmpeg seeks a little before the time asked (and a muxer may store the
  // sound just before the key frame it goes with): a seek this close after
  // the first key frame is read from the start too.
  const double first_seek =
      std::isfinite(first_key_time) && first_key_time > 0 ? first_key_time + KEY_SEEK_MARGIN : 0.0;
  if (is_transport_stream(source)) {
    const double seek = std::max(at - 5, 0.0);
    if (seek > 0 && seek >= first_seek) return {seek, {"-ss", fixed_decimal(seek, 6)}};
  } else if (at >= std::max(READ_FROM_START_BELOW, first_seek)) {
    return {at, {"-ss", fixed_decimal(at, 6)}};
  }
  // Near its start, or before its picture's first key frame, a file is read
  // without a seek: a seek before the picture's first key frame jumps to
  // that frame's place (in an AVI or FLV file even to a later one) and loses
  // the sound before it. And the times must not start at zero exactly:
  // FFmpeg then moves the zero of a transport stream to the first of the
  // streams it reads, which puts a stream that begins after the others at 0
  // too. A microsecond later the file keeps its own zero.
  return {0, {"-itsoffset", "0.000001"}};
}

namespace {

// The picture's filter, its frame grid starting at FFmpeg's time
// `grid_start`.
std::string picture_filter(const VideoInfo& info, double grid_start) {
  const FrameSize size = decoder_output_size(info.width, info.height);
  std::string filter = "fps=" + shortest_decimal(usable_fps(info.fps)) +
                       ":start_time=" + fixed_decimal(grid_start, 6) + ",setpts=PTS-STARTPTS,";
  // Turned upright before the scale, which gives anamorphic pixels their width.
  static constexpr const char* TURNS[] = {"", "transpose=clock,", "hflip,vflip,", "transpose=cclock,"};
  filter += TURNS[info.turns % 4];
  // The source's range named on both sides: a picture that needs no scaling
  // then passes the filter untouched instead of being copied through it.
  const std::string range = info.full_range ? "pc" : "tv";
  filter += "scale=" + std::to_string(size.width) + ":" + std::to_string(size.height) + ":in_range=" + range +
            ":out_range=" + range;
  return filter;
}

// What follows the input: the picture, its filter, its constant rate, raw YUV 4:2:0 on standard output.
std::vector<std::string> picture_output(const VideoInfo& info, double grid_start) {
  return {"-map",      "0:v:0",    "-vf",      picture_filter(info, grid_start),
          "-fps_mode", "cfr",      "-r",       shortest_decimal(usable_fps(info.fps)),
          "-f",        "rawvideo", "-pix_fmt", "yuv420p",
          "pipe:1"};
}

std::string all_decoders() {
  return std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS);
}

// A path in the concat list's quotes: each quote closed, escaped and opened again.
std::string list_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Writes the whole list; false when FFmpeg is gone. A closed pipe must not
// raise SIGPIPE in this process: the signal is blocked while writing and a
// pending one taken back.
bool write_list(int fd, std::string_view list) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  bool whole = true;
  while (!list.empty()) {
    const ssize_t wrote = ::write(fd, list.data(), list.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      whole = false;
      break;
    }
    list.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (!whole) {
    const timespec no_wait{};
    (void)sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return whole;
}

}  // namespace

std::vector<std::string> video_decoder_arguments(const std::filesystem::path& source, const VideoInfo& info,
                                                 double start) {
  const double at = std::isfinite(start) ? start : 0;
  const InputSeek input = input_seek(source, at);
  ToolCommand guards("ffmpeg");
  ffmpeg_input_guards(guards, all_decoders(), source.string());
  std::vector<std::string> arguments = guards.arguments();
  // FFmpeg's own choice is a frame thread per core; more than 8 hardly add
  // speed to a picture of the sizes played here and make each new decoder
  // (every seek, every catch-up) slower to give its first frame on a busy
  // machine, where the threads wait on each other.
  arguments.insert(arguments.end(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-noautorotate",
                                     "-threads", std::to_string(DECODER_THREADS)});
  arguments.insert(arguments.end(), input.arguments.begin(), input.arguments.end());
  arguments.insert(arguments.end(), {"-i", source.string()});
  // The frame grid starts at `at` in FFmpeg's times: frames before it (a
  // transport stream read from earlier) are left out, and where the picture
  // begins later than `at` (its stream starts after the sound, or `at` is
  // before the file) its first frame fills the grid up to it. Stamping frame
  // n at `at` + n / fps is then true whatever the file.
  const auto output = picture_output(info, at - input.seek);
  arguments.insert(arguments.end(), output.begin(), output.end());
  return arguments;
}

bool standby_reads(const std::filesystem::path& source) {
  const std::string name = source.string();
  return name.find_first_of("\r\n") == std::string::npos && input_protocols(name) == "file" &&
         !is_transport_stream(source);
}

bool standby_serves(const std::filesystem::path& source, double start) {
  if (!standby_reads(source) || !std::isfinite(start)) return false;
  const InputSeek input = input_seek(source, start);
  return !input.arguments.empty() && input.arguments.front() == "-ss" && input.seek == start;
}

std::vector<std::string> standby_decoder_arguments(const VideoInfo& info) {
  // The list alone is read through these guards; the file it names gets the
  // usual ones (the list's options), which FFmpeg applies over these.
  ToolCommand guards("ffmpeg");
  guards.args(
      {"-format_whitelist", "concat", "-codec_whitelist", all_decoders(), "-protocol_whitelist", "pipe"});
  std::vector<std::string> arguments = guards.arguments();
  // Times as the file has them, less the list's start: the frames before it
  // (from the key frame the seek lands on) come before 0 and the grid
  // leaves them out, as a seek of FFmpeg's own does.
  arguments.insert(arguments.end(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-noautorotate",
                                     "-threads", std::to_string(DECODER_THREADS), "-copyts", "-f", "concat",
                                     "-safe", "0", "-i", "pipe:0"});
  const auto output = picture_output(info, 0);
  arguments.insert(arguments.end(), output.begin(), output.end());
  return arguments;
}

std::string standby_list(const std::filesystem::path& source, double start, double container_start) {
  const std::string file = std::filesystem::absolute(source).string();
  std::string list = "ffconcat version 1.0\n";
  // "file:" keeps a name that looks like another protocol's address a file name.
  list += "file " + list_quoted("file:" + file) + "\n";
  list += "option format_whitelist " + std::string(MEDIA_CONTAINERS) + "\n";
  list += "option codec_whitelist " + all_decoders() + "\n";
  list += "option protocol_whitelist " + std::string(input_protocols(file)) + "\n";
  const double origin = std::isfinite(container_start) ? container_start : 0;
  list += "inpoint " + fixed_decimal(origin + start, 6) + "\n";
  return list;
}

StandbyDecoder::StandbyDecoder(VideoInfo info, VideoDecoder decoder, UniqueFd list,
                               std::shared_ptr<StandbyAim> aim)
    : info_(info), list_(std::move(list)), aim_(std::move(aim)), decoder_(std::move(decoder)) {}

StandbyDecoder::StandbyDecoder(StandbyDecoder&&) noexcept = default;

StandbyDecoder& StandbyDecoder::operator=(StandbyDecoder&& other) noexcept {
  if (this != &other) {
    if (aim_) aim_->tell(std::nullopt);
    info_ = other.info_;
    decoder_ = std::move(other.decoder_);  // kills this one's FFmpeg first
    list_ = std::move(other.list_);
    aim_ = std::move(other.aim_);
  }
  return *this;
}

StandbyDecoder::~StandbyDecoder() {
  // A reader holding a frame that came without a list (a stand-in for
  // FFmpeg in tests writes regardless) ends instead of waiting.
  if (aim_) aim_->tell(std::nullopt);
}

Result<VideoDecoder> StandbyDecoder::aim(const std::filesystem::path& source, double start,
                                         double container_start) && {
  aim_->tell(start);
  aim_.reset();
  const bool told = write_list(list_.get(), standby_list(source, start, container_start));
  list_.reset();  // the list's end: FFmpeg reads it whole and opens the file
  if (!told) return fail("ffmpeg's input");
  return std::move(decoder_);
}

Result<StandbyDecoder> start_standby_decoder(const std::filesystem::path& ffmpeg, const VideoInfo& info) {
  const FrameStamp stamp{0, usable_fps(info.fps), decoder_output_size(info.width, info.height),
                         info.full_range, info.matrix};
  auto aim = std::make_shared<StandbyAim>();
  UniqueFd list;
  auto decoder = start_decoder_process<FrameRef>(
      ffmpeg, standby_decoder_arguments(info), DECODER_CHANNEL_FRAMES,
      [stamp, aim](UniqueFd pipe, Sender<FrameRef> frames) {
        read_video_frames(std::move(pipe), std::move(frames), stamp, aim);
      },
      PIPE_BYTES, &list);
  if (!decoder) return fail(std::move(decoder.error()));
  return StandbyDecoder(info, std::move(*decoder), std::move(list), std::move(aim));
}

Result<VideoDecoder> start_video_decoder(const std::filesystem::path& ffmpeg,
                                         const std::filesystem::path& source, const VideoInfo& info,
                                         double start) {
  const FrameStamp stamp{start, usable_fps(info.fps), decoder_output_size(info.width, info.height),
                         info.full_range, info.matrix};
  return start_decoder_process<FrameRef>(
      ffmpeg, video_decoder_arguments(source, info, start), DECODER_CHANNEL_FRAMES,
      [stamp](UniqueFd pipe, Sender<FrameRef> frames) {
        read_video_frames(std::move(pipe), std::move(frames), stamp);
      },
      PIPE_BYTES);
}

}  // namespace wq
