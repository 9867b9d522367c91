#include "core/renders/render_pieces.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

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
constexpr double TRIM_LEAD = 0.0005;

std::string six_decimals(double value) {
  return fixed_decimal(value, 6);
}

uint32_t even_size(uint32_t size) {
  return size < 3 ? 2 : size - size % 2;
}

int64_t milliseconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double ms = std::round(1000 * seconds);
  if (ms >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (ms <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

// The scale that gives anamorphic pixels their shown width (the fitting
// scale after it reads the pictures' shape from their pixels alone); none
// for square pixels.
std::string shown_shape(const InputFacts& facts) {
  if (facts.square_pixels) return {};
  return "scale=" + std::to_string(facts.width) + ":" + std::to_string(facts.height) + ",setsar=1,";
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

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
      out += ' ';  // U+0080 to U+009F
      ++i;
    } else {
      out += title[i];
    }
  }
  if (!out.empty() && out.back() == '\\') out += ' ';
  return out;
}

std::string chapters_metadata(const std::vector<Chapter>& chapters, double total) {
  std::string blocks;
  for (size_t i = 0; i < chapters.size(); ++i) {
    const double until = i + 1 < chapters.size() ? chapters[i + 1].start : total;
    const int64_t start = milliseconds(std::clamp(chapters[i].start, 0.0, total));
    const int64_t end = milliseconds(std::clamp(until, 0.0, total));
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
    if (!(segment.end > segment.start))
      return fail("A piece has to end after it starts (" + shortest_decimal(segment.start) + " to " +
                  shortest_decimal(segment.end) + ").");
    plan.total += segment.end - segment.start;
    if (!segment.file) {
      plan.pieces.push_back({std::nullopt, 0, segment.end - segment.start, {}});
      continue;
    }
    const fs::path key = fs::path(*segment.file).lexically_normal();
    auto found = probed.find(key.string());
    if (found == probed.end()) {
      auto facts = probe(*segment.file);
      if (!facts) return fail(std::move(facts.error()).context("read " + home_relative(*segment.file)));
      found = probed.emplace(key.string(), *facts).first;
    }
    const double seek = std::max(0.0, segment.start - SEEK_LEAD);
    plan.pieces.push_back({plan.inputs.size(), segment.start - seek, segment.end - seek, found->second});
    plan.inputs.push_back({*segment.file, seek});
  }
  for (const RenderPlan::Piece& piece : plan.pieces) {
    if (!piece.facts.has_video) continue;
    plan.video = true;
    plan.width = even_size(piece.facts.width);
    plan.height = even_size(piece.facts.height);
    plan.fps = piece.facts.fps > 0 ? piece.facts.fps : 30;
    break;
  }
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
    const std::string t0 = six_decimals(std::max(0.0, piece.start - TRIM_LEAD));
    const std::string t1 = six_decimals(piece.end - TRIM_LEAD);
    const std::string length = six_decimals(piece.end - piece.start);
    const std::string input = piece.input ? std::to_string(*piece.input) : std::string();
    if (plan.video) {
      if (piece.input && piece.facts.has_video)
        graph += "[" + input + ":v:0]trim=start=" + t0 + ":end=" + t1 + ",setpts=PTS-STARTPTS," +
                 shown_shape(piece.facts) + "scale=" + width + ":" + height +
                 ":force_original_aspect_ratio=decrease,pad=" + width + ":" + height +
                 ":(ow-iw)/2:(oh-ih)/2,setsar=1,fps=" + fps + ",format=yuv420p[v" + n + "];";
      else
        graph += "color=c=black:s=" + width + "x" + height + ":r=" + fps + ":d=" + length +
                 ",format=yuv420p[v" + n + "];";
    }
    if (piece.input && piece.facts.has_audio)
      graph += "[" + input + ":a:0]atrim=start=" + t0 + ":end=" + t1 +
               ",asetpts=PTS-STARTPTS,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a" + n +
               "];";
    else
      graph += "anullsrc=r=48000:cl=stereo,atrim=duration=" + length +
               ",aformat=sample_fmts=fltp:channel_layouts=stereo[a" + n + "];";
  }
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
    ffmpeg_input_guards(command, clip_decoders(), input.file);
    command.args({"-ss", six_decimals(input.seek), "-i", input.file});
  }
  const bool chapters = !plan.chapters_text.empty();
  if (chapters)
    command.args({"-format_whitelist", "ffmetadata", "-protocol_whitelist", "file", "-f", "ffmetadata", "-i",
                  plan.chapters_file.string()});
  command.args({"-filter_complex", render_filter_graph(plan)});
  if (plan.video) command.args({"-map", "[v]"});
  command.args({"-map", "[a]"});
  std::vector<std::string> exported = clip_export_args(encoding.quality, encoding.codec, plan.video);
  if (chapters)
    for (size_t i = 0; i + 1 < exported.size(); i += 2)
      if ((exported[i] == "-map_metadata" || exported[i] == "-map_chapters") && exported[i + 1] == "-1")
        exported[i + 1] = std::to_string(plan.inputs.size());
  command.args(exported);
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
    uint32_t width = video.width;
    if (video.sar_width != video.sar_height && video.sar_width > 0 && video.sar_height > 0) {
      const double shown = std::round(static_cast<double>(video.width) * video.sar_width / video.sar_height);
      width = static_cast<uint32_t>(std::clamp(shown, 1.0, 65536.0));
      facts.square_pixels = false;
    }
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
  WQ_TRY(const RenderPlan plan, plan_render(segments, chapters, encoding.codec, probe, output_for));
  std::error_code made;
  fs::create_directories(plan.output.parent_path(), made);
  if (made)
    return fail(system_error(made.value())
                    .context("make the folder " + home_relative(plan.output.parent_path().string())));
  if (!plan.chapters_text.empty())
    WQ_CHECK(write_file_whole(real_file_ops(), plan.chapters_file, plan.chapters_text));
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
  options.on_stdout_line = [&](std::string_view line) {
    const auto microseconds = ffmpeg_out_time_microseconds(line);
    if (!microseconds || !run.progress) return;
    run.progress(std::clamp(*microseconds / 1'000'000.0 / plan.total, 0.0, 1.0));
  };
  auto ran = run_tool(std::move(command), options);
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
  fs::rename(plan.temporary, plan.output, moved);
  if (moved) {
    remove_quietly(plan.temporary);
    return fail(system_error(moved.value()).context("move the video into place"));
  }
  if (run.progress) run.progress(1.0);
  return plan.output;
}

}  // namespace wq
