/*
 * Learns what a media input holds by running FFmpeg on it and reading the text it prints on
 * stderr. Each probe puts the whitelists before -i, gets the report through report_of and hands
 * that one string to parsers that go over it line by line and share no state. The parsers pass
 * around views into the report, so it has to outlive them. The probes ignore the exit status, as
 * FFmpeg ends with an error when no output is named, even after a good report. grab_frame does
 * name an output, so it checks the status and returns the bytes from stdout.
 */
#include "core/media/ffmpeg_probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/base/number_text.h"
#include "core/base/utf8.h"
#include "core/media/ffmpeg_guards.h"
#include "core/process/run_collected.h"
#include "core/process/tool_command.h"
#include "core/store/row_reader.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// The space at the end belongs to the marker, so the text right after a match starts with the
// codec name.
constexpr std::string_view VIDEO_MARKER = ": Video: ";
constexpr std::string_view AUDIO_MARKER = ": Audio: ";
// FFmpeg lists cover art as a video stream with this note at the end. Without the check for it, a
// song with a cover would count as a video.
constexpr std::string_view COVER = "(attached pic)";

// Compares the characters itself, so neither the locale nor bytes above 0x7F matter. The result is
// a view into the caller's text.
std::string_view trim(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The views point into `report`. Empty lines are kept, but a newline at the very end adds none:
// "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> report_lines(std::string_view report) {
  std::vector<std::string_view> lines;
  while (!report.empty()) {
    const auto newline = report.find('\n');
    std::string_view line = report.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    report.remove_prefix(newline + 1);
  }
  return lines;
}

// Only blanks may come before "Stream #", so a title tag that holds these words further along its
// line doesn't pass.
bool is_stream_line(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line.substr(first).starts_with("Stream #");
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The first stream line with a picture that is not a cover picture.
std::optional<std::string_view> video_line(std::string_view report) {
  for (std::string_view line : report_lines(report))
    if (is_stream_line(line) && contains(line, VIDEO_MARKER) && !contains(line, COVER)) return line;
  return std::nullopt;
}

// A whole decimal number (one optional leading "+"), nothing around it.
std::optional<double> decimal(std::string_view text) {
  // from_chars takes a minus but no plus, so the plus is removed by hand. Without the second check
  // "+-5" would then read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  double value = 0;
  // from_chars ignores the locale, so the point stays the decimal sign everywhere. It also reads
  // "inf" and "nan", so a value from here isn't sure to be finite.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text left over after the number refuses it: for "12.5x" the end stops at the "x".
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Only a whole number from 1 to the 32-bit limit passes. from_chars takes no minus for an unsigned
// type and reports a larger number as an error.
std::optional<uint32_t> dimension(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0)
    return std::nullopt;
  return value;
}

// Takes the first piece between commas or spaces that has a good number on both sides of its first
// "x". In "(avc1 / 0x31637661), yuv420p, 640x360 [SAR 1:1" the codec tag fails, as its left side
// is 0, and "640x360" is the size.
std::optional<std::pair<uint32_t, uint32_t>> picture_size(std::string_view line) {
  std::size_t at = 0;
  // A separator at the very end leaves `at` equal to the size, where substr still gives an empty
  // piece.
  while (at <= line.size()) {
    const auto stop = line.find_first_of(", ", at);
    const std::string_view token = line.substr(at, stop == std::string_view::npos ? stop : stop - at);
    if (const auto x = token.find('x'); x != std::string_view::npos) {
      const auto width = dimension(token.substr(0, x));
      const auto height = dimension(token.substr(x + 1));
      if (width && height) return std::pair(*width, *height);
    }
    if (stop == std::string_view::npos) break;
    at = stop + 1;
  }
  return std::nullopt;
}

// The fields after the codec marker, split at commas outside parentheses.
std::vector<std::string_view> stream_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  int depth = 0;
  std::size_t start = 0;
  // Counting the depth keeps "yuv420p10le(tv, bt2020nc/bt2020/smpte2084)" in one field. A stray
  // ")" can't push the depth below zero, which would stop all later splitting.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && depth > 0) --depth;
    if (text[i] == ',' && depth == 0) {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The rest is added even when empty, so the result has at least one field.
  fields.push_back(text.substr(start));
  return fields;
}

// `line` must hold VIDEO_MARKER, since the result of find isn't checked; video_line gives only
// such lines. The second field is the pixel format with its details in parentheses: "yuvj420p(pc,
// bt709/bt709/bt709)" gives the format "yuvj420p" and the items "pc" and "bt709/bt709/bt709".
void read_colour(std::string_view line, VideoProbe& video) {
  const auto marker = line.find(VIDEO_MARKER);
  const auto fields = stream_fields(line.substr(marker + VIDEO_MARKER.size()));
  if (fields.size() < 2) return;
  const std::string_view field = trim(fields[1]);
  const auto open = field.find('(');
  const std::string_view format = trim(field.substr(0, open));
  std::vector<std::string_view> items;
  if (open != std::string_view::npos) {
    std::string_view inside = field.substr(open + 1);
    while (inside.ends_with(')')) inside.remove_suffix(1);
    for (std::string_view item : stream_fields(inside)) items.push_back(trim(item));
  }
  for (std::string_view item : items) {
    // FFmpeg writes matrix/primaries/transfer, or one name when all three agree. Only the matrix
    // counts here, so "bt2020nc/bt2020/smpte2084" is judged by "bt2020nc". Other names leave the
    // colour unknown.
    const std::string_view name = item.substr(0, item.find('/'));
    if (name == "bt2020nc" || name == "bt2020c") {
      video.colour = ColourMatrix::bt2020;
      break;
    }
    if (name == "bt709") {
      video.colour = ColourMatrix::bt709;
      break;
    }
  }
  bool full = false;
  for (std::string_view item : items) full = full || item == "pc";
  // The yuvj formats mean full range by name alone, so a file without colour tags, and so without
  // a "pc" item, is still read correctly.
  video.full_range = full || (format.size() >= 4 && format.starts_with("yuvj"));
}

// "[SAR 16:15 DAR 4:3]" of a stream line; a ratio with a zero side is left out.
void read_sample_aspect(std::string_view line, VideoProbe& video) {
  const auto at = line.find("[SAR ");
  if (at == std::string_view::npos) return;
  std::string_view ratio = line.substr(at + 5);
  ratio = ratio.substr(0, ratio.find_first_of(" ]"));
  const auto colon = ratio.find(':');
  if (colon == std::string_view::npos) return;
  const auto width = dimension(ratio.substr(0, colon));
  const auto height = dimension(ratio.substr(colon + 1));
  // Both sides are checked before either is stored, so "0:1", FFmpeg's way of saying unknown,
  // leaves the default 1:1 whole.
  if (!width || !height) return;
  video.sar_width = *width;
  video.sar_height = *height;
}

// "displaymatrix: rotation of -90.00 degrees" among the lines that follow the
// picture's stream line, before the next stream: the angle is the turn
// counter-clockwise that shows the picture upright, rounded to quarter turns.
void read_turns(std::string_view report, std::string_view stream_line, VideoProbe& video) {
  bool inside = false;
  for (std::string_view line : report_lines(report)) {
    if (is_stream_line(line)) {
      if (inside) return;
      // Compares addresses, not text. `stream_line` must be a view into this same `report`; a view
      // of a copied line would not match, and the turns would stay 0.
      inside = line.data() == stream_line.data();
      continue;
    }
    if (!inside) continue;
    const std::string_view trimmed = trim(line);
    constexpr std::string_view MARKER = "displaymatrix: rotation of ";
    if (!trimmed.starts_with(MARKER)) continue;
    std::string_view angle = trimmed.substr(MARKER.size());
    angle = angle.substr(0, angle.find(' '));
    const auto degrees = decimal(angle);
    // llround has no defined result for infinity or NaN, so these leave the turns at 0.
    if (!degrees || !std::isfinite(*degrees)) return;
    // The minus changes counter-clockwise to clockwise. -90.00 gives 1; 90.00 gives -1, which the
    // next line makes 3, because % keeps the sign in C++; 1.50 rounds to 0.
    const long long quarters = std::llround(-*degrees / 90);
    video.turns = static_cast<uint8_t>(((quarters % 4) + 4) % 4);
    return;
  }
}

// FFmpeg at `ffmpeg` started as every run here is; the guards follow.
ToolCommand ffmpeg_command(const fs::path& ffmpeg) {
  return tool_command(ffmpeg);
}

Result<std::string> report_of(ToolCommand command, const std::atomic<bool>* cancel) {
  auto run = run_collected(std::move(command), cancel);
  if (!run) {
    // A cancel is passed on without the context, so callers see it as it came from the run. Other
    // failures are marked as trouble with starting or running the tool.
    if (run.error().is_canceled()) return fail(std::move(run.error()));
    return fail(std::move(run.error()).context("run ffmpeg"));
  }
  return lossy_utf8(run->err);
}

}  // namespace

ProbeInfo parse_probe_output(std::string_view report) {
  ProbeInfo info;
  for (std::string_view line : report_lines(report)) {
    const std::string_view trimmed = trim(line);
    // Lines are taken until one gives a duration. "Duration: N/A" has no colons in its value and
    // leaves it open for a later line, though its start is still read. "01:02:03.50" gives 3600 +
    // 120 + 3.5 = 3723.5 seconds.
    if (!info.duration && trimmed.starts_with("Duration: ")) {
      std::string_view value = trimmed.substr(10);
      value = value.substr(0, value.find(','));
      const auto first = value.find(':');
      const auto second = first == std::string_view::npos ? first : value.find(':', first + 1);
      if (second != std::string_view::npos) {
        const auto hours = decimal(value.substr(0, first));
        const auto minutes = decimal(value.substr(first + 1, second - first - 1));
        const auto seconds = decimal(value.substr(second + 1));
        if (hours && minutes && seconds) info.duration = *hours * 3600 + *minutes * 60 + *seconds;
      }
      // "Duration: …, start: 0.023220, bitrate: …"
      if (const auto at = trimmed.find(", start: "); at != std::string_view::npos) {
        std::string_view start = trimmed.substr(at + 9);
        info.start = decimal(start.substr(0, start.find(',')));
      }
    }
    // The stream checks run on each line of the report, so the order of sound and picture doesn't
    // matter.
    if (!is_stream_line(line) || contains(line, COVER)) continue;
    info.has_audio = info.has_audio || contains(line, ": Audio:");
    info.has_video = info.has_video || contains(line, ": Video:");
  }
  return info;
}

std::optional<double> parse_frame_rate(std::string_view report) {
  const auto line = video_line(report);
  if (!line) return std::nullopt;
  std::optional<double> rate;
  std::string_view rest = *line;
  while (true) {
    const auto comma = rest.find(", ");
    const std::string_view piece = rest.substr(0, comma);
    // Only a piece that ends in " fps" counts, so "25 tbr" is passed over. When the text before it
    // is no number, as in "N/A fps, 24 fps", the search goes on to the next piece.
    if (piece.ends_with(" fps")) {
      rate = decimal(piece.substr(0, piece.size() - 4));
      if (rate) break;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 2);
  }
  // Written as !(rate > 0) so that NaN is refused along with zero and negative rates.
  if (!rate || !(*rate > 0) || !std::isfinite(*rate)) return std::nullopt;
  if (*rate == std::floor(*rate)) return rate;
  // FFmpeg prints two decimals, which puts a rate at most 0.005 off. 29.97 * 1.001 rounds to 30,
  // and 30000/1001 is within 0.006 of 29.97, so that is the answer. 12.5 rounds to 13, whose
  // 12.987 is too far away, so 12.5 stays.
  const double t = std::round(*rate * 1.001);
  const double ntsc = t * 1000 / 1001;
  return std::abs(*rate - ntsc) < 0.006 ? ntsc : *rate;
}

std::optional<std::string> stream_codec(std::string_view report, std::string_view marker) {
  for (std::string_view line : report_lines(report)) {
    if (!is_stream_line(line) || contains(line, COVER)) continue;
    const auto at = line.find(marker);
    if (at == std::string_view::npos) continue;
    const std::string_view after = line.substr(at + marker.size());
    // The name ends at the first comma, space or parenthesis: "h264 (High), yuv420p" gives "h264".
    // An empty name doesn't end the search.
    const std::string_view name = after.substr(0, after.find_first_of(", ("));
    if (!name.empty()) return std::string(name);
  }
  return std::nullopt;
}

std::optional<VideoProbe> parse_video_probe(std::string_view report) {
  const auto line = video_line(report);
  if (!line) return std::nullopt;
  const auto size = picture_size(*line);
  // Only the first picture stream is tried. When its line has no size the result is none, even if
  // a later stream has one.
  if (!size) return std::nullopt;
  VideoProbe video;
  video.width = size->first;
  video.height = size->second;
  // The single line is passed as a whole report; video_line finds it again there. This ties the
  // rate to the same stream as the size and colour. read_turns needs the full report, as the
  // matrix stands on later lines.
  video.fps = parse_frame_rate(*line).value_or(30);
  read_colour(*line, video);
  read_sample_aspect(*line, video);
  read_turns(report, *line, video);
  return video;
}

std::string parse_container(std::string_view report) {
  constexpr std::string_view marker = "Input #0, ";
  for (std::string_view line : report_lines(report)) {
    if (!line.starts_with(marker)) continue;
    const std::string_view rest = line.substr(marker.size());
    // The names hold commas themselves ("matroska,webm"), so the split needs the longer text with
    // the quote. The first match is the right one, as the file name comes after it.
    const auto from = rest.find(", from '");
    if (from == std::string_view::npos) return {};
    return std::string(rest.substr(0, from));
  }
  return {};
}

Result<MediaProbe> probe_media(const fs::path& ffmpeg, const std::string& input,
                               const std::atomic<bool>* cancel) {
  ToolCommand command = ffmpeg_command(ffmpeg);
  // The picture's decoders too: without one FFmpeg reports no pixel format,
  // and a full-range picture would pass for a limited one.
  ffmpeg_input_guards(command, std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS), input);
  // With no output named, FFmpeg prints what it found and quits. -nostdin keeps it from reading
  // the terminal.
  command.args({"-hide_banner", "-nostdin", "-i", input});
  WQ_TRY(const std::string report, report_of(std::move(command), cancel));
  MediaProbe probe;
  const ProbeInfo parsed = parse_probe_output(report);
  probe.duration = parsed.duration;
  probe.start = parsed.start;
  probe.video = parse_video_probe(report);
  probe.container = parse_container(report);
  // Sound is looked for again here with the longer marker; from `parsed` only the duration and the
  // start are used.
  for (std::string_view line : report_lines(report))
    probe.has_audio = probe.has_audio || (is_stream_line(line) && contains(line, AUDIO_MARKER));
  return probe;
}

Result<std::optional<double>> probe_frame_rate(const fs::path& ffmpeg, const std::string& input,
                                               const std::atomic<bool>* cancel) {
  ToolCommand command = ffmpeg_command(ffmpeg);
  // No picture decoders are listed, unlike in probe_media: only the rate is read, so a missing
  // pixel format does no harm.
  ffmpeg_input_guards(command, AUDIO_DECODERS, input);
  command.args({"-hide_banner", "-nostdin", "-i", input});
  WQ_TRY(const std::string report, report_of(std::move(command), cancel));
  return parse_frame_rate(report);
}

Result<Streams> probe_codecs(const fs::path& ffmpeg, const std::string& input,
                             const std::atomic<bool>* cancel) {
  ToolCommand command = ffmpeg_command(ffmpeg);
  // Always local: the codec probe never reads from the media server.
  command.args({"-format_whitelist", std::string(MEDIA_CONTAINERS), "-codec_whitelist",
                std::string(AUDIO_DECODERS), "-protocol_whitelist", "file"});
  command.args({"-hide_banner", "-nostdin", "-i", input});
  WQ_TRY(const std::string report, report_of(std::move(command), cancel));
  // Each name is looked up on its own, so a silent video or a song gives one name and one empty
  // value.
  return Streams{stream_codec(report, VIDEO_MARKER), stream_codec(report, AUDIO_MARKER)};
}

Result<std::string> grab_frame(const fs::path& ffmpeg, const std::string& input, double seconds,
                               uint32_t width, const std::atomic<bool>* cancel) {
  ToolCommand command = ffmpeg_command(ffmpeg);
  ffmpeg_input_guards(command, std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS), input);
  // -ss before -i seeks in the input instead of decoding everything up to that time. In the scale
  // filter -2 keeps the proportions with an even height: 320x240 at width 160 becomes 160x120. The
  // log level leaves only errors on stderr, which become the message below.
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error", "-ss",
                fixed_decimal(std::max(seconds, 0.0), 3), "-i", input, "-frames:v", "1", "-vf",
                "scale=" + std::to_string(width) + ":-2", "-f", "image2pipe", "-c:v", "mjpeg", "pipe:1"});
  auto run = run_collected(std::move(command), cancel);
  if (!run) {
    if (run.error().is_canceled()) return fail(std::move(run.error()));
    return fail(std::move(run.error()).context("run ffmpeg"));
  }
  // FFmpeg can exit with success and write no picture, for one when the time is past the end, so
  // empty output counts as a failure too.
  if (run->status.success() && !run->out.empty()) return std::move(run->out);
  return fail("ffmpeg couldn't read a frame: " + std::string(trim(lossy_utf8(run->err))));
}

// canonical needs the path to exist. A missing file on either side therefore gives false, even
// when both paths are spelled the same.
bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const fs::path first = fs::canonical(a, error);
  if (error) return false;
  const fs::path second = fs::canonical(b, error);
  if (error) return false;
  return first == second;
}

}  // namespace wq
