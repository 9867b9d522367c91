// Storyboard figures on a 1080p H.264 file with a keyframe every 2 s that
// FFmpeg makes first (10 minutes by default, or the seconds given as the
// first argument): the whole board built as the storyboards job builds it
// (batches of 8 in grab order, each record appended), its time per slot,
// when the first batch was on disk, and the cost of a picture from the
// complete board as `storyboard_frame` pays it (the file's stamp, the lookup,
// the read of the JPEG).
//
//   build/bench/storyboard_bench [seconds]

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/number_text.h"
#include "core/process/run_collected.h"
#include "core/process/tool_command.h"
#include "core/storyboards/storyboard_files.h"
#include "player/media_probe.h"
#include "player/storyboard.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the steady clock, so a change to the system time during a run can't bend a figure.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int length = 600;
  // An argument that doesn't start with a number leaves `length` at 600, since `from_chars` writes
  // its output only on success; "30x" gives 30.
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), length);
  const fs::path dir = fs::temp_directory_path() / ("wq-storyboard-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path media = dir / "long.mp4";
  wq::ToolCommand make = wq::tool_command("ffmpeg");
  // At 30 frames a second, a largest and smallest keyframe distance of 60 frames gives one every 2
  // s, and a scene threshold of 0 stops x264 from adding more at scene cuts.
  make.args({"-y",
             "-hide_banner",
             "-loglevel",
             "error",
             "-f",
             "lavfi",
             "-i",
             "testsrc2=s=1920x1080:r=30:d=" + std::to_string(length),
             "-c:v",
             "libx264",
             "-preset",
             "ultrafast",
             "-pix_fmt",
             "yuv420p",
             "-g",
             "60",
             "-keyint_min",
             "60",
             "-sc_threshold",
             "0",
             media.string()});
  auto made = wq::run_collected(std::move(make));
  if (!made || !made->status.success()) {
    std::fprintf(stderr, "ffmpeg couldn't make the media\n");
    return 1;
  }

  // Started after the encode, so making the media isn't counted, while the probe, the stamp and
  // the opening of the board are part of both build figures.
  const auto started = Clock::now();
  auto probe = wq::probe_playable("ffmpeg", media);
  auto stamp = wq::media_file_stamp(media);
  if (!probe || !probe->picture || !probe->duration || !stamp) return 1;
  const wq::StoryboardHeader header =
      wq::storyboard_header_for(*stamp, probe->picture->width, probe->picture->height, *probe->duration);
  const fs::path path = dir / "1-bench.sb";
  auto board = wq::start_storyboard(path, header);
  if (!board) return 1;
  auto writer = wq::StoryboardWriter::resume(path, board->next_record);
  if (!writer) return 1;
  const auto order = wq::storyboard_grab_order(header.slots);
  double first_batch = 0;
  // The last batch may be short: 20 slots go as 8, 8 and 4, which the `min` on the end iterator
  // takes care of.
  for (std::size_t next = 0; next < order.size(); next += 8) {
    const std::vector<std::uint32_t> slots(order.begin() + next,
                                           order.begin() + std::min(order.size(), next + 8));
    std::vector<double> times;
    // A slot's number times the interval is the moment to grab, so with an interval of 2, slot 5
    // asks for 10 s.
    for (auto slot : slots) times.push_back(slot * header.interval);
    auto grabs = wq::build_storyboard("ffmpeg", media, header.width, header.height, times);
    if (!grabs) {
      std::fprintf(stderr, "%s\n", grabs.error().text().c_str());
      return 1;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // Grabs are matched to slots by position. A slot without a picture is still appended, with
      // NAN as its time and no bytes.
      const auto& grab = (*grabs)[i];
      (void)writer->append(*board, slots[i], grab.picture ? grab.time : NAN,
                           grab.picture ? *grab.picture : "");
    }
    // Taken once the batch's appends have returned, so it covers the writes as well as the grabs.
    if (next == 0) first_batch = seconds_since(started);
  }
  const double whole = seconds_since(started);

  constexpr int kLookups = 2000;
  // Opened once, before the clock starts: the figure is for lookups in an index already in memory.
  auto index = wq::open_storyboard(path);
  if (!index) return 1;
  const auto looked = Clock::now();
  std::size_t bytes = 0;
  for (int i = 0; i < kLookups; ++i) {
    // The step spreads the lookups over the media and the remainder keeps them inside it: in 600
    // s, round 82 asks for 599.42 s and round 83 wraps to 6.73 s.
    const double t = std::fmod(i * 7.31, *probe->duration);
    // The stamp is read again each round because its cost belongs to the figure; its value isn't
    // compared.
    if (!wq::media_file_stamp(media)) return 1;
    const auto chosen = wq::storyboard_frame_near(*index, t, 0.5);
    // A failed read adds 0 bytes, and a round that finds no frame still counts in the average.
    if (chosen) bytes += wq::read_storyboard_frame(*index, *chosen).value_or("").size();
  }
  const double per_lookup = seconds_since(looked) / kLookups;

  std::printf("media: %d s of 1080p30 H.264, a keyframe every 2 s; board: %u slots of %u x %u\n", length,
              header.slots, header.width, header.height);
  std::printf("whole board: %s s, %s s per slot (goal 0.15)\n", wq::fixed_decimal(whole, 2).c_str(),
              wq::fixed_decimal(whole / header.slots, 3).c_str());
  std::printf("first batch on disk: %s s after the start (goal 2)\n",
              wq::fixed_decimal(first_batch, 2).c_str());
  std::printf("a picture from the complete board: %s ms (goal 5), %zu KiB read in all\n",
              wq::fixed_decimal(per_lookup * 1000, 3).c_str(), bytes / 1024);
  std::printf("board file: %s KiB\n", std::to_string(fs::file_size(path) / 1024).c_str());
  // Removed last, since the line before still needs the board's size.
  fs::remove_all(dir);
  return 0;
}
