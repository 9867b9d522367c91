/*
 * Makes test media whose frames carry their number as a flat grey level, and reads the number back
 * from decoded pictures. The FFmpeg expression in make_coded_video and coded_luma are two copies
 * of one formula and must change together; coded_frame_number searches it backwards near an
 * expected number. Two more helpers read Linux's /proc to find child processes and threads that
 * are still there.
 */
#include "player/testing/coded_media.h"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/base/number_text.h"
#include "core/media/testing/media_fixtures.h"

namespace wq::testing {

PlanPiece file_piece(const std::filesystem::path& source, double start, double length, double media_start) {
  PlanPiece piece;
  piece.source = source;
  piece.start = start;
  piece.length = length;
  piece.media_start = media_start;
  return piece;
}

std::filesystem::path make_coded_video(const std::filesystem::path& output, const CodedVideo& video) {
  // A bare comma would end the filter, so the one inside mod is escaped. Frame 40 gets 40 × 7 =
  // 280, mod 220 = 60, plus 16 = 76.
  const std::string source = "nullsrc=s=" + std::to_string(video.width) + "x" + std::to_string(video.height) +
                             ":r=" + std::to_string(video.fps) + ":d=" + shortest_decimal(video.seconds) +
                             ",geq=lum='mod((N+" + std::to_string(video.first_frame) +
                             ")*7\\,220)+16':cb=128:cr=128" + (video.full_range ? ",setparams=range=pc" : "");
  std::vector<std::string> arguments{"-f", "lavfi", "-i", source};
  if (video.sound) {
    arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=f=440:d=" + shortest_decimal(video.seconds)});
  }
  arguments.insert(arguments.end(),
                   {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-color_range",
                    video.full_range ? "pc" : "tv", "-g", std::to_string(video.gop)});
  if (video.sound) arguments.insert(arguments.end(), {"-c:a", "aac", "-shortest"});
  return make_media(output, arguments);
}

std::filesystem::path make_late_stream_media(const std::filesystem::path& output, LateStream late,
                                             double offset, double seconds) {
  const std::string picture =
      "nullsrc=s=160x90:r=30:d=" + shortest_decimal(seconds) + ",geq=lum='mod(N*7\\,220)+16':cb=128:cr=128";
  const std::string sound = "sine=f=440:r=48000:d=" + shortest_decimal(seconds);
  const std::string delay = shortest_decimal(offset);
  std::vector<std::string> arguments;
  // -itsoffset holds for the next -i only, so where it stands picks the stream that starts late.
  if (late == LateStream::picture) arguments.insert(arguments.end(), {"-itsoffset", delay});
  arguments.insert(arguments.end(), {"-f", "lavfi", "-i", picture});
  if (late == LateStream::sound) arguments.insert(arguments.end(), {"-itsoffset", delay});
  arguments.insert(arguments.end(),
                   {"-f", "lavfi", "-i", sound, "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset",
                    "veryfast", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac"});
  if (output.extension() == ".ts") arguments.insert(arguments.end(), {"-f", "mpegts"});
  return make_media(output, arguments);
}

// Copying moves the coded packets without encoding them again, so the keyframes stay the input's.
std::filesystem::path copy_to_transport_stream(const std::filesystem::path& input,
                                               const std::filesystem::path& output) {
  return make_media(output, {"-i", input.string(), "-c", "copy", "-f", "mpegts"});
}

// Values run from 16 to 235. 7 and 220 share no factor, so 220 frames in a row all differ; frame
// 220 looks like frame 0 again.
double coded_luma(std::int64_t number) {
  return static_cast<double>((number * 7) % 220 + 16);
}

// Reads the first width × height bytes, so the brightness plane must come first, with no padding
// between rows.
double mean_luma(const Frame& frame) {
  const std::size_t count = std::size_t{frame.width} * frame.height;
  if (count == 0) return 0;
  std::uint64_t sum = 0;
  for (std::size_t index = 0; index < count; ++index) sum += frame.pixels[index];
  return static_cast<double>(sum) / static_cast<double>(count);
}

std::optional<std::int64_t> coded_frame_number(const Frame& frame, std::int64_t expected, int reach) {
  const double luma = mean_luma(frame);
  std::optional<std::int64_t> best;
  // Neighbours differ by at least 7, so 2 leaves room for coding loss without taking one for the
  // other. Numbers 31 apart differ by as little as 3, so a reach of 15 or less allows a single
  // match at most.
  double best_distance = 2.0;
  for (std::int64_t number = std::max<std::int64_t>(expected - reach, 0); number <= expected + reach;
       ++number) {
    const double distance = std::abs(coded_luma(number) - luma);
    if (distance <= best_distance) {
      best_distance = distance;
      best = number;
    }
  }
  return best;
}

std::vector<int> live_children(std::string_view name) {
  std::vector<int> found;
  const std::string parent = std::to_string(::getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text;
    if (!std::getline(in, text)) continue;
    const auto open = text.find('(');
    // The name stands in brackets and may hold spaces or brackets itself, so its end is the last
    // ')'. The state and the parent's id follow.
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = '?';
    std::string parent_id;
    rest >> state >> parent_id;
    // Z is a zombie and X is dead: such a child has ended, even if nobody has waited for it yet.
    if (text.substr(open + 1, close - open - 1) == name && parent_id == parent && state != 'Z' &&
        state != 'X')
      found.push_back(std::stoi(id));
  }
  return found;
}

// Linux cuts a thread's name to 15 characters, so a longer name never matches.
int threads_named(std::string_view name) {
  int count = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "comm");
    std::string thread;
    if (std::getline(in, thread) && thread == name) ++count;
  }
  return count;
}

}  // namespace wq::testing
