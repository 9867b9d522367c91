#include "player/decode.h"

#include <algorithm>
#include <atomic>
#include <cmath>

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

// Body of thread "decode": whole frames from the pipe into the channel until
// the pipe ends (a short last frame is dropped) or the receiver is gone.
void read_video_frames(UniqueFd pipe, Sender<FrameRef> frames, FrameStamp stamp) {
  const std::size_t size = frame_byte_size(stamp.size.width, stamp.size.height);
  for (std::uint64_t count = 0;; ++count) {
    auto frame = std::make_shared<Frame>();
    frame->pixels = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (read_fully(pipe.get(), frame->pixels.get(), size) < size) return;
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

std::vector<std::string> video_decoder_arguments(const std::filesystem::path& source, const VideoInfo& info,
                                                 double start) {
  const double fps = usable_fps(info.fps);
  const FrameSize size = decoder_output_size(info.width, info.height);
  const double at = std::isfinite(start) ? start : 0;
  const InputSeek input = input_seek(source, at);
  // The frame grid starts at `at` in FFmpeg's times: frames before it (a
  // transport stream read from earlier) are left out, and where the picture
  // begins later than `at` (its stream starts after the sound, or `at` is
  // before the file) its first frame fills the grid up to it. Stamping frame
  // n at `at` + n / fps is then true whatever the file.
  std::string filter = "fps=" + shortest_decimal(fps) + ":start_time=" + fixed_decimal(at - input.seek, 6) +
                       ",setpts=PTS-STARTPTS,";
  // Turned upright before the scale, which gives anamorphic pixels their width.
  static constexpr const char* TURNS[] = {"", "transpose=clock,", "hflip,vflip,", "transpose=cclock,"};
  filter += TURNS[info.turns % 4];
  // The source's range named on both sides: a picture that needs no scaling
  // then passes the filter untouched instead of being copied through it.
  const std::string range = info.full_range ? "pc" : "tv";
  filter += "scale=" + std::to_string(size.width) + ":" + std::to_string(size.height) + ":in_range=" + range +
            ":out_range=" + range;

  ToolCommand guards("ffmpeg");
  ffmpeg_input_guards(guards, std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS),
                      source.string());
  std::vector<std::string> arguments = guards.arguments();
  // FFmpeg's own choice is a frame thread per core; more than 8 hardly add
  // speed to a picture of the sizes played here and make each new decoder
  // (every seek, every catch-up) slower to give its first frame on a busy
  // machine, where the threads wait on each other.
  arguments.insert(arguments.end(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-noautorotate",
                                     "-threads", std::to_string(DECODER_THREADS)});
  arguments.insert(arguments.end(), input.arguments.begin(), input.arguments.end());
  arguments.insert(arguments.end(),
                   {"-i", source.string(), "-map", "0:v:0", "-vf", filter, "-fps_mode", "cfr", "-r",
                    shortest_decimal(fps), "-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"});
  return arguments;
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
