#pragma once
// The video decoder: an FFmpeg child that seeks into a file and writes raw
// YUV 4:2:0 frames of a fixed size at a constant rate to its standard output,
// and a reader thread "decode" that cuts the stream into whole frames,
// stamps each with its file time and hands it over through a channel of 4
// (decoder_process.h has what dropping a decoder does).
//
// There is no seeking inside a decoder: a new position needs a new decoder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "player/decoder_process.h"
#include "player/frame.h"

namespace wq {

// Frames larger than this on either side are scaled down to fit.
inline constexpr std::uint32_t MAX_FRAME_SIDE = 4096;
// Frames that may wait unread in a decoder's channel.
inline constexpr std::size_t DECODER_CHANNEL_FRAMES = 4;

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The size the decoder writes for a picture of `width` × `height`: unchanged
// up to 4096 on each side, else scaled to fit 4096 with even sides.
FrameSize decoder_output_size(std::uint32_t width, std::uint32_t height);

// Whether `source` is an MPEG transport stream by its name (.ts, .m2ts,
// .mts, .m2t), which FFmpeg seeks into less exactly and whose zero it moves.
bool is_transport_stream(const std::filesystem::path& source);

// Where a decoder of `source` starting at file time `start` has FFmpeg read
// from, and the input options that say so (before "-i"). FFmpeg seeks into
// an MPEG-TS file less exactly, so it reads such a file from 5 s earlier;
// any file is read from its beginning for a start in its first second, or
// for a seek that would come before `first_key_time`, the picture's first
// key frame (a Matroska seek lands there, losing the sound before it).
// Output times are file times minus `seek`.
struct InputSeek {
  double seek = 0;
  std::vector<std::string> arguments;
};
InputSeek input_seek(const std::filesystem::path& source, double start, double first_key_time = 0);

// FFmpeg's arguments (after the program) for decoding `source` from file
// time `start`: the input guards, the seek, the filter (the frame grid laid
// from `start` itself, padded with the first frame where the picture begins
// later, then the scale), the constant frame rate and raw YUV 4:2:0 on
// standard output. Every frame n is then the picture at `start` + n / fps.
std::vector<std::string> video_decoder_arguments(const std::filesystem::path& source, const VideoInfo& info,
                                                 double start);

using VideoDecoder = DecoderProcess<FrameRef>;

// Starts FFmpeg (`ffmpeg`) on `source` from file time `start` and the reader
// thread. Fails with the context "run <ffmpeg>" when FFmpeg can't be
// started, "ffmpeg's output" without its pipe, or the system's error when the
// thread can't be created. FFmpeg's own errors go to our standard error.
Result<VideoDecoder> start_video_decoder(const std::filesystem::path& ffmpeg,
                                         const std::filesystem::path& source, const VideoInfo& info,
                                         double start);

}  // namespace wq
