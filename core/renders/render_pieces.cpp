/*
 * Turns a list of stretches and gaps into one FFmpeg command and runs it. The work goes in two
 * stages: planning probes the inputs and settles sizes, times and paths in a RenderPlan, then the
 * filter graph and argument list are built from that plan alone. Input numbers tie the stages
 * together: a piece's index must match the order in which the arguments name the files, with the
 * chapters file after them all. The run itself writes to a temporary path, so the final name
 * appears only after FFmpeg has succeeded.
 */
#include "core/renders/render_pieces.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "core/base/file_ops.h"
#include "core/base/number_text.h"
#include "core/base/white_space.h"
#include "core/media/ffmpeg_guards.h"
#include "core/media/ffmpeg_probe.h"
#include "core/process/run_tool.h"
#include "core/renders/clip_export.h"
#include "core/renders/cut_clip.h"
#include "core/store/row_reader.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

// How far before a stretch its input is seeked, and how far its trim starts
// and ends early so the frame at the stretch's start is kept.
constexpr double SEEK_LEAD = 1.0;
// A stretch from 100 to 120 s is seeked to 99 and trimmed from 0.9995 to 20.9995: a frame stamped
// a hair before the start still gets in, and one stamped exactly at the end stays out.
constexpr double TRIM_LEAD = 0.0005;

std::string six_decimals(double value) {
  return fixed_decimal(value, 6);
}

// NaN gives 0, and values near the ends of int64_t give its limits, because casting a double
// outside the integer's range is undefined.
int64_t milliseconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double ms = std::round(1000 * seconds);
  if (ms >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (ms <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

// What an encoder takes of a picture, found by trying FFmpeg 5.1's own:
// libx264 refuses a side over 16,384; libx265 encoded wider ones, but
// HEVC's levels end near 16,888 and the players that keep to them, so
// 16,384 too, and it refused a picture below 16 on a side, or below 32
// beside a side over 4,096; DNxHR refuses one smaller than 256 × 120;
// ProRes took every size tried. A MOV or MP4 file stores at most 65,535 on
// a side.
struct PictureLimits {
  // The largest even side below 65,535, since output sides are kept even.
  uint32_t max_side = 65534;
  uint32_t min_width = 2;
  uint32_t min_height = 2;
};

PictureLimits picture_limits(ClipCodec codec) {
  switch (codec) {
    case ClipCodec::h264:
      return {16384, 2, 2};
    case ClipCodec::h265:
      return {16384, 32, 32};
    case ClipCodec::dnxhr:
      return {65534, 256, 120};
    case ClipCodec::prores:
      return {};
  }
  return {};
}

// FFmpeg refuses a frame unless (width + 128) × (height + 128) stays below this.
constexpr double FRAME_AREA_LIMIT = 268435455;

// Computed in doubles: 65,534 on both sides would already overflow a 32-bit product.
bool frame_fits(uint32_t width, uint32_t height) {
  return (static_cast<double>(width) + 128) * (static_cast<double>(height) + 128) < FRAME_AREA_LIMIT;
}

// Rounds to the nearest whole number, then drops an odd one by 1: 122.88 becomes 123, then 122.
// The result can still lie a little above `size` (143.6 gives 144) or well above it when `least`
// decides. The clamp comes before the cast so the cast is always in range.
uint32_t even_at_most(double size, uint32_t least) {
  const auto whole = static_cast<uint32_t>(std::clamp(std::round(size), 2.0, 65534.0));
  return std::max(whole - whole % 2, least + least % 2);
}

// The output's size for pictures shown `width` × `height`: that shape
// fitted within what the encoder and FFmpeg take, smaller or larger, with
// even sides. Only a shape too narrow for both a side's least and the other
// side's most is not kept (its pictures are padded).
std::pair<uint32_t, uint32_t> fitted_output(uint32_t width, uint32_t height, const PictureLimits& limits) {
  // A side of 0 counts as 1, which keeps the divisions below defined.
  const double w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
  // Starts at 1 or less, so a picture is only ever enlarged by the step for the least sides.
  // 32,000 × 240 for H.264 gets 0.512, which ends as 16,384 × 122.
  double scale = std::min({1.0, limits.max_side / w, limits.max_side / h});
  // The largest scale whose frame FFmpeg takes: (w s + 128)(h s + 128) = limit.
  const double b = 128 * (w + h), c = 128.0 * 128 - FRAME_AREA_LIMIT;
  // The positive root of w·h·s² + b·s + c = 0. As c is negative, the root is real and above 0.
  scale = std::min(scale, (-b + std::sqrt(b * b - 4 * w * h * c)) / (2 * w * h));
  // The factor that brings both sides up to their least: 160 × 90 for DNxHR needs 1.6 for the
  // width and 1.33 for the height, so 1.6 is taken and gives 256 × 144.
  const double up = std::max(limits.min_width / (w * scale), limits.min_height / (h * scale));
  // The longer side's limit wins over the shorter side's least; even_at_most then raises the short
  // side by itself, and that is where the shape is lost.
  if (up > 1) scale = std::min(scale * up, limits.max_side / std::max(w, h));
  // The most allowed is itself even for every codec, so cutting down to it keeps the side even.
  uint32_t out_width = std::min(even_at_most(w * scale, limits.min_width), limits.max_side);
  uint32_t out_height = std::min(even_at_most(h * scale, limits.min_height), limits.max_side);
  // Rounding, or raising a side to its least, can push the frame over the area limit again. Steps
  // of 2 off the longer side keep both sides even.
  while (!frame_fits(out_width, out_height)) {
    if (out_width >= out_height)
      out_width -= 2;
    else
      out_height -= 2;
  }
  return {out_width, out_height};
}

// The scale that gives anamorphic pixels their shown shape, fitted into the
// output (the fitting scale after it reads the pictures' shape from their
// pixels alone, and a shown shape may be far larger than any output);
// none for square pixels.
std::string shown_shape(const InputFacts& facts, uint32_t out_width, uint32_t out_height) {
  // For 720 × 576 stored with 16:15 pixels the facts say 768 × 576, and a 768 × 576 output gives
  // "scale=768:576,setsar=1,". The closing comma lets the caller put the next filter straight
  // after it, and the empty text leaves the chain as it was.
  if (facts.square_pixels || facts.width == 0 || facts.height == 0) return {};
  const double scale =
      std::min(static_cast<double>(out_width) / facts.width, static_cast<double>(out_height) / facts.height);
  const uint32_t width = std::min(even_at_most(facts.width * scale, 2), out_width);
  const uint32_t height = std::min(even_at_most(facts.height * scale, 2), out_height);
  return "scale=" + std::to_string(width) + ":" + std::to_string(height) + ",setsar=1,";
}

// Used for cleaning up, where the file may never have been made and an error could not change the
// outcome.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

// Works byte by byte; bytes of other UTF-8 characters pass unchanged. A line feed becomes a space,
// so a title can't break out of its own line in the metadata.
std::string escape_chapter_title(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  for (size_t i = 0; i < title.size(); ++i) {
    const auto byte = static_cast<unsigned char>(title[i]);
    if (byte == '#' || byte == ';' || byte == '=' || byte == '\\') {
      out += '\\';
      out += title[i];
    } else if (byte < 32 || byte == 127) {
      out += ' ';
    } else if (byte == 0xC2 && i + 1 < title.size() && static_cast<unsigned char>(title[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(title[i + 1]) <= 0x9F) {
      // Two bytes make this one character, so the second is skipped and a single space stands for
      // both.
      out += ' ';  // U+0080 to U+009F
      ++i;
    } else {
      out += title[i];
    }
  }
  if (!out.empty() && out.back() == '\\') out += ' ';
  return out;
}

// A chapter lasts until the next one's start, the last until `total`, so the list has to be in
// order of time: a chapter followed by an earlier one is dropped.
std::string chapters_metadata(const std::vector<Chapter>& chapters, double total) {
  std::string blocks;
  for (size_t i = 0; i < chapters.size(); ++i) {
    const double until = i + 1 < chapters.size() ? chapters[i + 1].start : total;
    const int64_t start = milliseconds(std::clamp(chapters[i].start, 0.0, total));
    const int64_t end = milliseconds(std::clamp(until, 0.0, total));
    // Compared after rounding to milliseconds, so a chapter from 10.0001 to 10.0004 s is dropped
    // too.
    if (start >= end) continue;
    blocks += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(start) + "\nEND=" + std::to_string(end) +
              "\ntitle=" + escape_chapter_title(chapters[i].title) + "\n";
  }
  return blocks.empty() ? std::string() : ";FFMETADATA1\n" + blocks;
}

Result<RenderPlan> plan_render(const std::vector<RenderSegment>& segments,
                               const std::vector<Chapter>& chapters, ClipCodec codec, const ProbeInput& probe,
                               const OutputFor& output_for) {
  if (segments.empty()) return fail("There's nothing to render.");
  RenderPlan plan;
  std::map<std::string, InputFacts> probed;
  for (const RenderSegment& segment : segments) {
    // Written as a negation so that a NaN at either end is refused as well.
    if (!(segment.end > segment.start))
      return fail("A piece has to end after it starts (" + shortest_decimal(segment.start) + " to " +
                  shortest_decimal(segment.end) + ").");
    plan.total += segment.end - segment.start;
    if (!segment.file) {
      // A gap keeps only its length: one from 300 to 306 becomes 0 to 6.
      plan.pieces.push_back({std::nullopt, 0, segment.end - segment.start, {}});
      continue;
    }
    // The normalized path is only the key for sharing a probe between spellings such as
    // "a/./b.mp4" and "a/b.mp4"; the probe and FFmpeg get the text as given.
    const fs::path key = fs::path(*segment.file).lexically_normal();
    auto found = probed.find(key.string());
    if (found == probed.end()) {
      auto facts = probe(*segment.file);
      if (!facts) return fail(std::move(facts.error()).context("read " + home_relative(*segment.file)));
      found = probed.emplace(key.string(), *facts).first;
    }
    // A start of 100 seeks to 99 and leaves the piece starting at 1; a start of 0.4 can't go below
    // 0, so the piece starts at 0.4.
    const double seek = std::max(0.0, segment.start - SEEK_LEAD);
    // The size before the push below is the index that push will fill, so these two lines must
    // stay in this order. A file used twice becomes two inputs, each with its own seek.
    plan.pieces.push_back({plan.inputs.size(), segment.start - seek, segment.end - seek, found->second});
    plan.inputs.push_back({*segment.file, seek});
  }
  for (const RenderPlan::Piece& piece : plan.pieces) {
    if (!piece.facts.has_video) continue;
    plan.video = true;
    std::tie(plan.width, plan.height) =
        fitted_output(piece.facts.width, piece.facts.height, picture_limits(codec));
    plan.fps = piece.facts.fps > 0 ? piece.facts.fps : 30;
    break;
  }
  // Has to wait for the loop above: the extension depends on whether any piece has pictures.
  const std::string_view extension = export_file_extension(codec, plan.video);
  WQ_TRY(plan.output, output_for(extension));
  if (plan.output.parent_path().empty()) return fail("no folder for the video");
  if (!plan.output.has_filename()) return fail("no file name for the video");
  plan.temporary = part_file_of(plan.output);
  if (extension != "wav") plan.chapters_text = chapters_metadata(chapters, plan.total);
  if (!plan.chapters_text.empty())
    plan.chapters_file = plan.output.parent_path() / ("." + plan.output.filename().string() + ".chapters");
  return plan;
}

std::string render_filter_graph(const RenderPlan& plan) {
  const std::string width = std::to_string(plan.width), height = std::to_string(plan.height);
  const std::string fps = shortest_decimal(plan.fps);
  std::string graph;
  for (size_t k = 0; k < plan.pieces.size(); ++k) {
    const RenderPlan::Piece& piece = plan.pieces[k];
    const std::string n = std::to_string(k);
    // A piece at the very start of its input would get a negative time without the lower bound.
    const std::string t0 = six_decimals(std::max(0.0, piece.start - TRIM_LEAD));
    const std::string t1 = six_decimals(piece.end - TRIM_LEAD);
    const std::string length = six_decimals(piece.end - piece.start);
    const std::string input = piece.input ? std::to_string(*piece.input) : std::string();
    if (plan.video) {
      // trim leaves the times as they were, so setpts has to follow it to start the piece at 0.
      // Size, pixel shape, rate and format are made equal because concat joins only matching
      // streams. In a video render, a piece without pictures gets black of the same length.
      if (piece.input && piece.facts.has_video)
        graph += "[" + input + ":v:0]trim=start=" + t0 + ":end=" + t1 + ",setpts=PTS-STARTPTS," +
                 shown_shape(piece.facts, plan.width, plan.height) + "scale=" + width + ":" + height +
                 ":force_original_aspect_ratio=decrease,pad=" + width + ":" + height +
                 ":(ow-iw)/2:(oh-ih)/2,setsar=1,fps=" + fps + ",format=yuv420p[v" + n + "];";
      else
        graph += "color=c=black:s=" + width + "x" + height + ":r=" + fps + ":d=" + length +
                 ",format=yuv420p[v" + n + "];";
    }
    // concat wants sound from every piece, so one without any gets silence of its length.
    if (piece.input && piece.facts.has_audio)
      graph += "[" + input + ":a:0]atrim=start=" + t0 + ":end=" + t1 +
               ",asetpts=PTS-STARTPTS,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a" + n +
               "];";
    else
      graph += "anullsrc=r=48000:cl=stereo,atrim=duration=" + length +
               ",aformat=sample_fmts=fltp:channel_layouts=stereo[a" + n + "];";
  }
  // concat takes its streams piece by piece, pictures before sound: [v0][a0][v1][a1].
  for (size_t k = 0; k < plan.pieces.size(); ++k) {
    if (plan.video) graph += "[v" + std::to_string(k) + "]";
    graph += "[a" + std::to_string(k) + "]";
  }
  graph += "concat=n=" + std::to_string(plan.pieces.size()) + ":v=" + (plan.video ? "1" : "0") + ":a=1";
  graph += plan.video ? "[v][a]" : "[a]";
  return graph;
}

std::vector<std::string> render_args(const RenderPlan& plan, const ClipEncoding& encoding) {
  ToolCommand command("ffmpeg");
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error"});
  for (const RenderPlan::Input& input : plan.inputs) {
    // FFmpeg applies options to the next -i only, so guards and seek are repeated before each
    // file.
    ffmpeg_input_guards(command, clip_decoders(), input.file);
    command.args({"-ss", six_decimals(input.seek), "-i", input.file});
  }
  // The chapters file goes in after the media, so the numbers the filter graph uses for its inputs
  // stay right.
  const bool chapters = !plan.chapters_text.empty();
  if (chapters)
    command.args({"-format_whitelist", "ffmetadata", "-protocol_whitelist", "file", "-f", "ffmetadata", "-i",
                  plan.chapters_file.string()});
  command.args({"-filter_complex", render_filter_graph(plan)});
  if (plan.video) command.args({"-map", "[v]"});
  command.args({"-map", "[a]"});
  std::vector<std::string> exported = clip_export_args(encoding.quality, encoding.codec, plan.video);
  // Points the "-1" (take none) of both options at the chapters input: with three media inputs it
  // becomes 3. The step of 2 relies on the export arguments being strict pairs of option and
  // value.
  if (chapters)
    for (size_t i = 0; i + 1 < exported.size(); i += 2)
      if ((exported[i] == "-map_metadata" || exported[i] == "-map_chapters") && exported[i + 1] == "-1")
        exported[i + 1] = std::to_string(plan.inputs.size());
  command.args(exported);
  // Progress goes to standard output, which render_pieces reads line by line; -y lets a temporary
  // file left from an earlier run be overwritten.
  command.args({"-progress", "pipe:1", "-y", plan.temporary.string()});
  return command.arguments();
}

Result<InputFacts> probe_render_input(const fs::path& ffmpeg, const std::string& file,
                                      const std::atomic<bool>* stop) {
  WQ_TRY(const MediaProbe probe, probe_media(ffmpeg, file, stop));
  InputFacts facts;
  facts.has_audio = probe.has_audio;
  if (probe.video) {
    facts.has_video = true;
    // The render takes the shape a picture is shown in, not the stored one:
    // anamorphic pixels widened (as players show them), and turned upright
    // as FFmpeg turns it while decoding (its display matrix).
    const VideoProbe& video = *probe.video;
    // The height stays and the width takes the pixels' shape: 720 × 16 / 15 = 768. This comes
    // before any turn, since the pixel shape belongs to the stored picture.
    uint32_t width = video.width;
    if (video.sar_width != video.sar_height && video.sar_width > 0 && video.sar_height > 0) {
      const double shown = std::round(static_cast<double>(video.width) * video.sar_width / video.sar_height);
      width = static_cast<uint32_t>(std::clamp(shown, 1.0, 65536.0));
      facts.square_pixels = false;
    }
    // An odd number of turns swaps the sides: 320 × 180 turned once is 180 × 320.
    const bool sideways = video.turns % 2 == 1;
    facts.width = sideways ? video.height : width;
    facts.height = sideways ? width : video.height;
    facts.fps = probe.video->fps;
  }
  return facts;
}

Result<fs::path> render_pieces(const RenderRun& run, const std::vector<RenderSegment>& segments,
                               const std::vector<Chapter>& chapters, const ClipEncoding& encoding,
                               const OutputFor& output_for) {
  const ProbeInput probe = [&](const std::string& file) {
    return probe_render_input(run.ffmpeg, file, run.stop);
  };
  // Planning comes before anything is written here, so a refused edit or an unreadable input
  // leaves no folder or chapters file.
  WQ_TRY(const RenderPlan plan, plan_render(segments, chapters, encoding.codec, probe, output_for));
  std::error_code made;
  fs::create_directories(plan.output.parent_path(), made);
  if (made)
    return fail(system_error(made.value())
                    .context("make the folder " + home_relative(plan.output.parent_path().string())));
  if (!plan.chapters_text.empty())
    WQ_CHECK(write_file_whole(real_file_ops(), plan.chapters_file, plan.chapters_text));
  // Removes the chapters file on every return from here on. It holds a reference into `plan`,
  // which is declared earlier and so outlives it; the path is empty when there are no chapters.
  struct ChaptersGone {
    const fs::path& file;
    ~ChaptersGone() {
      if (!file.empty()) remove_quietly(file);
    }
  } chapters_gone{plan.chapters_file};

  ToolCommand command = tool_command(run.ffmpeg);
  command.args(render_args(plan, encoding));
  ToolRunOptions options;
  options.cancel = run.stop;
  // 2,250,000 µs of a 4.5 s render reports 0.5. The division is sound because planning refuses an
  // empty list and any piece without a positive length, so the total is above 0.
  options.on_stdout_line = [&](std::string_view line) {
    const auto microseconds = ffmpeg_out_time_microseconds(line);
    if (!microseconds || !run.progress) return;
    run.progress(std::clamp(*microseconds / 1'000'000.0 / plan.total, 0.0, 1.0));
  };
  auto ran = run_tool(std::move(command), options);
  // No result means a cancel or a failure to run the tool; an FFmpeg that ran and reported failure
  // is handled below.
  if (!ran) {
    remove_quietly(plan.temporary);
    if (ran.error().is_canceled()) return fail(Error::canceled());
    return fail(std::move(ran.error()).context("start ffmpeg"));
  }
  if (!ran->success()) {
    remove_quietly(plan.temporary);
    return fail("ffmpeg couldn't make the video: " + ran->error_tail());
  }
  std::error_code moved;
  // A rename swaps the whole video in at once, so a half-written file never stands under the final
  // name.
  fs::rename(plan.temporary, plan.output, moved);
  if (moved) {
    remove_quietly(plan.temporary);
    return fail(system_error(moved.value()).context("move the video into place"));
  }
  // Sent only after the move. A progress line may have reported 1 already, so the value alone
  // doesn't prove the file is in place.
  if (run.progress) run.progress(1.0);
  return plan.output;
}

}  // namespace wq
