#include "player/audio_decode.h"

#include <bit>
#include <cmath>

#include "core/base/number_text.h"
#include "core/media/ffmpeg_guards.h"
#include "core/process/tool_command.h"
#include "player/decode.h"

namespace wq {

namespace {

constexpr std::size_t FRAME_BYTES = 4;  // two 16-bit samples
constexpr std::size_t CHUNK_BYTES = AUDIO_CHUNK_FRAMES * FRAME_BYTES;

// A speed that is 0, negative or not a number plays at 1.

double usable_speed(double speed) {
  return std::isfinite(speed) && speed > 0 ? speed : 1.0;
}

}  // namespace

std::string tempo_filter(double speed) {
  speed = usable_speed(speed);
  std::string chain;
  while (speed < 0.5) {
    chain += "atempo=0.5,";
    speed *= 2;
  }
  return chain + "atempo=" + shortest_decimal(speed);
}

double audio_decode_start(double start) {
  return std::isnan(start) ? 0.0 : std::max(start, 0.0);
}

std::vector<std::string> audio_decoder_arguments(const std::filesystem::path& source, double start,
                                                 std::uint32_t rate, double speed, double first_key_time) {
  const double at = audio_decode_start(start);
  const InputSeek input = input_seek(source, at, first_key_time);
  ToolCommand guards("ffmpeg");
  ffmpeg_input_guards(guards, std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS),
                      source.string());
  std::vector<std::string> arguments = guards.arguments();
  arguments.insert(arguments.end(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-noautorotate"});
  arguments.insert(arguments.end(), input.arguments.begin(), input.arguments.end());
  arguments.insert(arguments.end(), {"-i", source.string(), "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-ar",
                                     std::to_string(rate)});
  // FFmpeg writes a stream that begins after `at` from its first sample: the
  // resampler lays the samples on their times from `at` on, silence before
  // a late start (and in a gap), what lies before `at` cut off, so that the
  // first chunk's stamp holds. The tempo change comes after.
  const auto first = static_cast<long long>(std::llround((at - input.seek) * rate));
  std::string filter = "aresample=" + std::to_string(rate) + ":async=1:first_pts=" + std::to_string(first);
  if (usable_speed(speed) != 1) filter += "," + tempo_filter(speed);
  arguments.insert(arguments.end(), {"-af", filter});
  arguments.push_back("pipe:1");
  return arguments;
}

void read_audio_chunks(UniqueFd pipe, Sender<AudioChunk> chunks, double start, double speed,
                       std::uint32_t rate) {
  static_assert(std::endian::native == std::endian::little, "the samples are little-endian on the pipe");
  std::uint64_t frames_sent = 0;
  while (true) {
    AudioChunk chunk;
    chunk.samples.resize(AUDIO_CHUNK_FRAMES * 2);
    const std::size_t frames = read_fully(pipe.get(), chunk.samples.data(), CHUNK_BYTES) / FRAME_BYTES;
    if (frames == 0) return;
    chunk.samples.resize(frames * 2);
    chunk.time = start + static_cast<double>(frames_sent) / rate * speed;
    if (!chunks.send(std::move(chunk))) return;
    frames_sent += frames;
  }
}

Result<AudioDecoder> start_audio_decoder(const std::filesystem::path& ffmpeg,
                                         const std::filesystem::path& source, double start,
                                         std::uint32_t rate, double speed, double first_key_time) {
  // Chunks are stamped from where FFmpeg really starts: a negative start
  // time decodes from the file's start, and stamping the first chunk earlier
  // would play the sound early.
  const double stamp = audio_decode_start(start);
  return start_decoder_process<AudioChunk>(
      ffmpeg, audio_decoder_arguments(source, start, rate, speed, first_key_time), AUDIO_CHANNEL_CHUNKS,
      [stamp, speed = usable_speed(speed), rate](UniqueFd pipe, Sender<AudioChunk> chunks) {
        read_audio_chunks(std::move(pipe), std::move(chunks), stamp, speed, rate);
      });
}

}  // namespace wq
