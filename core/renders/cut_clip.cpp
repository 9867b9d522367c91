/*
 * Cuts one time range out of a footage file with a single FFmpeg run. cut_clip settles the source
 * first, fetching it when none was given, then checks the range and folder, runs FFmpeg into a
 * hidden part file and renames that to the output. Times arrive on the VOD's time line and become
 * file times by subtracting the source's origin. Progress is one scale from 0 to 1, shared between
 * the fetch and the encode when there is a fetch.
 */
#include "core/renders/cut_clip.h"

#include <algorithm>
#include <charconv>

#include "core/base/white_space.h"
#include "core/clips/clip_events.h"
#include "core/media/ffmpeg_guards.h"
#include "core/process/run_tool.h"
#include "core/renders/clip_export.h"
#include "core/store/row_reader.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

// Share of the progress a footage download takes before FFmpeg runs.
constexpr double FETCH_SHARE = 0.8;

// to_chars ignores the locale and the fixed format has no exponent, so the decimal sign is a point
// whatever the system's language.
std::string six_decimals(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0.000000");
}

void report(const ClipCut& cut, double fraction) {
  if (cut.progress) cut.progress->report(fraction);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

std::optional<double> ffmpeg_out_time_microseconds(std::string_view line) {
  constexpr std::string_view key = "out_time_us=";
  if (!line.starts_with(key)) return std::nullopt;
  const std::string_view value = trim_white_space(line.substr(key.size()));
  double parsed = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  // The whole value has to be a number: "N/A" fails to parse, and digits with text after them
  // leave a rest.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return parsed;
}

std::string clip_decoders() {
  return std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS);
}

fs::path part_file_of(const fs::path& output) {
  // "1-1.mp4" becomes ".1-1.mp4.part". That ending tells FFmpeg nothing about the container, so
  // the arguments have to name the format.
  return output.parent_path() / ("." + output.filename().string() + ".part");
}

std::vector<std::string> cut_clip_args(const ClipCut& cut, const FoundFootage& source,
                                       const fs::path& temporary) {
  const double origin = source.origin;
  const double duration = (cut.end - origin) - (cut.start - origin);
  // Seeking half a millisecond early keeps rounding from skipping the frame that sits right on the
  // start. Start 630 with origin 600 gives 29.9995; a start within 0.0005 of the origin is held at
  // 0.
  const double seek = std::max(0.0, cut.start - origin - 0.0005);
  ToolCommand command(cut.ffmpeg);
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error", "-ss", six_decimals(seek)});
  // FFmpeg applies options to the next input named, so the seek and the guards have to stand
  // before "-i".
  ffmpeg_input_guards(command, clip_decoders(), source.location);
  command.args({"-i", source.location, "-t", six_decimals(duration)});
  // The "?" makes the sound optional, so a silent video still cuts. The scale rounds odd sides
  // down to even ones, 641 to 640.
  if (cut.audio_only)
    command.args({"-map", "0:a:0", "-vn"});
  else
    command.args({"-map", "0:v:0", "-map", "0:a:0?", "-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2"});
  command.args(clip_export_args(cut.encoding.quality, cut.encoding.codec, !cut.audio_only));
  command.args({"-progress", "pipe:1", "-y", temporary.string()});
  return command.arguments();
}

Result<void> cut_clip(const ClipCut& cut) {
  std::optional<FoundFootage> source = cut.source;
  double base = 0;
  if (!source) {
    if (!cut.fetch_source) return fail("Its footage didn't download.");
    WQ_TRY(source, cut.fetch_source([&](double fraction) { report(cut, FETCH_SHARE * fraction); }));
    if (!source) return fail("Its footage didn't download.");
    base = FETCH_SHARE;
  }
  const double origin = source->origin;
  // Written as a negated "greater than" so that a NaN time is refused too.
  if (!((cut.end - origin) > (cut.start - origin))) return fail("A clip has to end after it starts.");
  const double duration = (cut.end - origin) - (cut.start - origin);

  const fs::path folder = cut.output.parent_path();
  if (folder.empty()) return fail("no folder for the clip");
  if (!cut.output.has_filename()) return fail("no file name for the clip");
  std::error_code made;
  fs::create_directories(folder, made);
  if (made)
    return fail(system_error(made.value()).context("make the folder " + home_relative(folder.string())));
  const fs::path temporary = part_file_of(cut.output);

  ToolCommand command = tool_command(cut.ffmpeg);
  command.args(cut_clip_args(cut, *source, temporary));
  ToolRunOptions options;
  options.cancel = cut.stop;
  options.on_stdout_line = [&](std::string_view line) {
    const auto microseconds = ffmpeg_out_time_microseconds(line);
    if (!microseconds) return;
    // With a fetched source, 2,500,000 microseconds of a 5 second clip is 0.5 done, reported as
    // 0.8 + 0.5 * 0.2 = 0.9.
    const double done = std::clamp(*microseconds / 1'000'000.0 / duration, 0.0, 1.0);
    report(cut, base + done * (1 - base));
  };
  auto run = run_tool(std::move(command), options);
  if (!run) {
    remove_quietly(temporary);
    if (run.error().is_canceled()) return fail(Error::canceled());
    return fail(std::move(run.error()).context("start ffmpeg"));
  }
  if (!run->success()) {
    remove_quietly(temporary);
    return fail("ffmpeg couldn't make the clip: " + run->error_tail());
  }
  std::error_code moved;
  // Both names share a folder, so this is a plain rename and the output's name never shows a
  // half-written clip.
  fs::rename(temporary, cut.output, moved);
  if (moved) {
    remove_quietly(temporary);
    return fail(system_error(moved.value()).context("move the clip into place"));
  }
  report(cut, 1.0);
  return {};
}

}  // namespace wq
