#pragma once
// The video decoder: an FFmpeg child that seeks into a file and writes raw
// YUV 4:2:0 frames of a fixed size at a constant rate to its standard output,
// and a reader thread "decode" that cuts the stream into whole frames,
// stamps each with its file time and hands it over through a channel of 4
// (decoder_process.h has what dropping a decoder does).
//
// There is no seeking inside a decoder: a new position needs a new decoder.
// Starting FFmpeg costs more than decoding up to most places asked for (its
// libraries load and it reads its arguments), so a player keeps a stand-by
// decoder: an FFmpeg started ahead that waits, all that done, to be told
// which file to read from where (`StandbyDecoder`).

#include <cstdint>
#include <filesystem>
#include <memory>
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

// Whether stand-by decoders read `source`: a local file (not one served
// over the loopback), not a transport stream (read from earlier than asked),
// with a name the stand-by's list can carry (no line break).
bool standby_reads(const std::filesystem::path& source);
// Whether a stand-by decoder reads `source` from file time `start` as
// `start_video_decoder` would: it reads the file, and FFmpeg seeks there
// rather than reading the file from its beginning.
bool standby_serves(const std::filesystem::path& source, double start);

// FFmpeg's arguments (after the program) for a stand-by decoder of pictures
// of `info`: the frames, filter and output of `video_decoder_arguments`,
// reading FFmpeg's concat list from standard input instead of a file. The
// guards allow only that list; the list gives the file its own.
std::vector<std::string> standby_decoder_arguments(const VideoInfo& info);

// The list that aims a stand-by decoder at `source` from file time `start`.
// The file's own guards are the input guards of every run; its times are
// the container's, which begin at `container_start`.
std::string standby_list(const std::filesystem::path& source, double start, double container_start);

struct StandbyAim;

// An FFmpeg waiting for its list on standard input, with its reader thread.
// Dropped unaimed, FFmpeg is killed like any decoder's.
class StandbyDecoder {
 public:
  StandbyDecoder(VideoInfo info, VideoDecoder decoder, UniqueFd list, std::shared_ptr<StandbyAim> aim);
  StandbyDecoder(StandbyDecoder&&) noexcept;
  StandbyDecoder& operator=(StandbyDecoder&&) noexcept;
  ~StandbyDecoder();

  // The picture facts it decodes for.
  const VideoInfo& info() const { return info_; }
  // FFmpeg's process id.
  pid_t pid() const { return decoder_.pid(); }
  // The decoder of `source` from file time `start` (`standby_serves` must
  // hold), its frames stamped from `start` as `start_video_decoder`'s are.
  // Fails when FFmpeg has gone and can't take its list.
  Result<VideoDecoder> aim(const std::filesystem::path& source, double start, double container_start) &&;

 private:
  VideoInfo info_;
  // FFmpeg's input ends only after FFmpeg was killed: an FFmpeg that saw its
  // list end empty would first write that it found nothing to read.
  UniqueFd list_;
  std::shared_ptr<StandbyAim> aim_;
  VideoDecoder decoder_;
};

// Starts a stand-by decoder for pictures of `info`. Fails as
// `start_video_decoder` does.
Result<StandbyDecoder> start_standby_decoder(const std::filesystem::path& ffmpeg, const VideoInfo& info);

}  // namespace wq
