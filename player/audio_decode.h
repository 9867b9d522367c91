#pragma once
// The audio decoder: an FFmpeg child that seeks into a file and writes its
// first sound stream as signed 16-bit little-endian stereo at the output's
// rate, tempo-changed to the playback speed, and a reader thread "decode"
// that cuts the stream into chunks of at most 1024 frames, each stamped
// with the file time of its first frame, through a channel of 4
// (decoder_process.h has what dropping a decoder does). FFmpeg resamples,
// downmixes and changes the tempo; the samples need nothing more.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/channel.h"
#include "core/base/error.h"
#include "core/base/unique_fd.h"
#include "player/decoder_process.h"

namespace wq {

// Frames in a full chunk (4096 bytes).
inline constexpr std::size_t AUDIO_CHUNK_FRAMES = 1024;
// Chunks that may wait unread in a decoder's channel.
inline constexpr std::size_t AUDIO_CHANNEL_CHUNKS = 4;

struct AudioChunk {
  std::vector<std::int16_t> samples;  // interleaved stereo, left first; whole frames
  double time = 0;                    // file time of the first frame, before the tempo change
};

using AudioDecoder = DecoderProcess<AudioChunk>;

// FFmpeg's tempo filters for `speed`: one "atempo" of the speed, or for
// speeds below 0.5 as many "atempo=0.5" as needed before it ("atempo=0.5,atempo=0.6" for 0.3).
std::string tempo_filter(double speed);

// FFmpeg's arguments (after the program): the input guards, the seek to
// max(`start`, 0) with six decimals, the first sound stream as s16le stereo
// at `rate`, the tempo filter unless the speed is exactly 1, standard output.
// `first_key_time` is the picture's first key frame (`MediaInfo`), which the
// seek must not come before (`input_seek`).
std::vector<std::string> audio_decoder_arguments(const std::filesystem::path& source, double start,
                                                 std::uint32_t rate, double speed, double first_key_time = 0);

// The file time FFmpeg's output starts at for the start time `start`: a
// seek before the file's start (or to no number) starts at 0.
double audio_decode_start(double start);

// Body of thread "decode": chunks of up to 1024 whole frames from the pipe,
// the first stamped `start`, each next one `speed` × frames / `rate` later,
// until the pipe ends or fails (a partial last frame is dropped) or the
// receiver is gone.
void read_audio_chunks(UniqueFd pipe, Sender<AudioChunk> chunks, double start, double speed,
                       std::uint32_t rate);

// Starts FFmpeg on `source` from file time `start` and the reader thread.
// Fails with the context "run <ffmpeg>" when FFmpeg can't be started,
// "ffmpeg's output" without its pipe, or the system's error when the thread
// can't be created. FFmpeg's own errors go to our standard error.
Result<AudioDecoder> start_audio_decoder(const std::filesystem::path& ffmpeg,
                                         const std::filesystem::path& source, double start,
                                         std::uint32_t rate, double speed, double first_key_time = 0);

}  // namespace wq
