// Times rendering a two-piece edit, 60 s long, of a 640×360 test pattern
// with a tone (H.264 at standard quality, two chapters) through the render
// the clips job runs (probing its inputs, writing the chapters, reading
// FFmpeg's progress, moving the file into place) beside the bare FFmpeg
// command with the same arguments and filter graph. Runs alternate; the
// medians and their ratio are printed.
//
//   edit_render_bench [runs = 5]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/number_text.h"
#include "core/process/run_tool.h"
#include "core/renders/render_pieces.h"
#include "core/tools/tool_location.h"

namespace {

using namespace wq;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Unwraps a Result by moving its value out, so main can use it directly; on an error it prints
// `what` with the error's text and ends the process with status 1.
template <typename T>
T must(Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().text().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

// Takes a copy, so sorting leaves the caller's run order alone. Five values give the one at index
// 2; four give the mean of those at 1 and 2. The list must not be empty, which main ensures by
// doing at least one run.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Two failures end the bench here: must() handles a run_tool that returns an error, and the check
// below handles a tool that ran but did not succeed, printing the tail of its error output.
void run_or_exit(ToolCommand command, const char* what) {
  const ToolRun run = must(run_tool(std::move(command)), what);
  if (!run.success()) {
    std::fprintf(stderr, "%s: %s\n", what, run.error_tail().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  // atoi gives 0 for text that is no number, so such an argument also means one run.
  if (runs < 1) runs = 1;
  const fs::path folder =
      fs::temp_directory_path() / ("wrenquill-edit-render-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const auto ffmpeg = locate_ffmpeg(folder / "bin");
  if (!ffmpeg) {
    std::fprintf(stderr, "no ffmpeg\n");
    return 1;
  }

  const fs::path source = folder / "source.mp4";
  ToolCommand make = tool_command(*ffmpeg);
  // 90 s of source leaves room for the later piece, which ends at 75 s.
  make.args({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=90"});
  make.args({"-f", "lavfi", "-i", "sine=frequency=440:duration=90"});
  make.args({"-c:v", "libx264", "-preset", "ultrafast", "-crf", "32", "-pix_fmt", "yuv420p"});
  make.args({"-c:a", "aac", "-shortest", source.string()});
  run_or_exit(std::move(make), "make the source");

  // 0 to 30 and 45 to 75 make 30 + 30 = 60 s. The second chapter starts at 30, its place in the
  // finished edit, though its piece starts at 45 in the source.
  const std::vector<RenderSegment> segments{{source.string(), 0, 30}, {source.string(), 45, 75}};
  const std::vector<Chapter> chapters{{0, "First half"}, {30, "Second half"}};
  const ClipEncoding encoding{ClipCodec::h264, ClipQuality::standard};
  const OutputFor output_for = [&](std::string_view extension) -> Result<fs::path> {
    return folder / ("edit." + std::string(extension));
  };

  std::vector<double> ours;
  std::vector<double> bare;
  for (int run = 0; run < runs; ++run) {
    const auto started = Clock::now();
    const fs::path made = must(
        render_pieces(RenderRun{*ffmpeg, nullptr, [](double) {}}, segments, chapters, encoding, output_for),
        "render the edit");
    ours.push_back(seconds_since(started));
    // The plan below names its output through the same output_for, so the finished edit is cleared
    // away first.
    fs::remove(made);

    // The same command by hand: the plan (probes untimed), its chapters
    // file, then FFmpeg alone.
    const RenderPlan plan = must(
        plan_render(
            segments, chapters, encoding.codec,
            [&](const std::string& file) { return probe_render_input(*ffmpeg, file, nullptr); }, output_for),
        "plan the edit");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before FFmpeg starts.
    if (!plan.chapters_text.empty()) std::ofstream(plan.chapters_file) << plan.chapters_text;
    ToolCommand command = tool_command(*ffmpeg);
    command.args(render_args(plan, encoding));
    // Started only now, so that planning, probing and writing the chapters stay out of the bare
    // time.
    const auto bare_start = Clock::now();
    run_or_exit(std::move(command), "run the bare command");
    bare.push_back(seconds_since(bare_start));
    fs::remove(plan.temporary);
    fs::remove(plan.chapters_file);
  }

  const double ours_median = median(ours);
  const double bare_median = median(bare);
  std::printf("two-piece 60 s edit, 640x360 H.264, %d runs each\n", runs);
  std::printf("  render (probes, chapters, progress, move): median %s s\n",
              fixed_decimal(ours_median, 3).c_str());
  std::printf("  bare ffmpeg, same arguments:              median %s s\n",
              fixed_decimal(bare_median, 3).c_str());
  // Above 1 the render takes longer than bare FFmpeg: medians of 6.3 s and 6.0 s would print
  // 1.050.
  std::printf("  ratio: %s\n", fixed_decimal(ours_median / bare_median, 3).c_str());
  fs::remove_all(folder);
  return 0;
}
