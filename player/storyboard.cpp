/*
 * Chooses the order in which a timeline's slots are filled, and turns a list of media times into
 * keyframe JPEGs with a single FFmpeg run. storyboard_run writes the command and records where
 * each input seeks; build_storyboard runs it, reads the frame times from standard error and splits
 * standard output into pictures. Pictures carry no input number: they come in input order, so the
 * nth picture belongs to the nth input that logged a time. The filter graph and the log reader
 * must agree on how many filters a chain has.
 */
#include "player/storyboard.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/number_text.h"
#include "core/base/utf8.h"
#include "core/base/white_space.h"
#include "core/media/ffmpeg_guards.h"
#include "core/process/run_collected.h"
#include "core/process/stderr_tail.h"
#include "core/store/paths.h"
#include "player/decode.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// A transport stream seeks coarsely: its inputs start this much early.
constexpr double kTransportLeadIn = 5;
// Filters per input chain: trim, showinfo, scale, setpts; a transport
// stream adds reverse and a second trim. showinfo is the second of each.
constexpr std::uint64_t kChainFilters = 4;
constexpr std::uint64_t kTransportChainFilters = 6;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The time showinfo logged on one line, with the filter's number; none for
// any other line.
struct ShowinfoLine {
  std::uint64_t filter = 0;
  double time = 0;
};

std::optional<ShowinfoLine> read_showinfo_line(std::string_view line) {
  constexpr std::string_view kName = "Parsed_showinfo_";
  const auto name = line.find(kName);
  if (name == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(name + kName.size());
  ShowinfoLine out;
  // from_chars reports a number too long for 64 bits as an error, so such a line is dropped.
  const auto [digits_end, number_error] = std::from_chars(rest.data(), rest.data() + rest.size(), out.filter);
  if (number_error != std::errc() || digits_end == rest.data()) return std::nullopt;
  constexpr std::string_view kTime = "pts_time:";
  const auto time_at = rest.find(kTime);
  if (time_at == std::string_view::npos) return std::nullopt;
  const char* first = rest.data() + time_at + kTime.size();
  const char* last = first;
  const char* end = rest.data() + rest.size();
  // The number ends at white space; a byte of a longer UTF-8 character ends
  // it too, since no number holds one.
  while (last != end && !is_space(*last) && static_cast<unsigned char>(*last) < 0x80) ++last;
  const auto [parsed_end, time_error] = std::from_chars(first, last, out.time);
  if (time_error != std::errc() || parsed_end != last || first == last) return std::nullopt;
  // showinfo also logs lines that stand for no frame, such as its configuration; only a frame's
  // line has this counter.
  if (rest.find(" n:") == std::string_view::npos) return std::nullopt;
  return out;
}

// From `at` (just after a marker's segment or an SOI), the offset just past
// the picture's end of image; none when the bytes end first.
std::optional<std::size_t> end_of_picture(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (;;) {
    while (at < bytes.size() && byte(at) != 0xFF) ++at;
    if (at + 1 >= bytes.size()) return std::nullopt;
    const unsigned char code = byte(at + 1);
    if (code == 0xFF) {
      ++at;  // a fill byte: the next FF starts the marker
    } else if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
      at += 2;
    } else if (code == 0xD9) {
      return at + 2;
    } else {
      if (at + 4 > bytes.size()) return std::nullopt;
      // The length counts its own two bytes but not the marker's: 00 04 moves 2 + 4 = 6 bytes on.
      // Jumping over the whole segment keeps an FF D9 inside it, as in an embedded thumbnail, from
      // ending the picture.
      const std::size_t length = (std::size_t{byte(at + 2)} << 8) | byte(at + 3);
      at += 2 + length;
      if (at > bytes.size()) return std::nullopt;
      if (code == 0xDA) {
        // The coded data runs to the first marker that isn't a stuffed
        // zero or a restart.
        for (;; ++at) {
          if (at + 1 >= bytes.size()) return std::nullopt;
          const unsigned char next = byte(at + 1);
          // Stops on the marker without consuming it, so the outer loop handles it: EOI ends the
          // picture, while tables or another scan, as in a progressive JPEG, carry on.
          if (byte(at) == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
        }
      }
    }
  }
}

}  // namespace

std::vector<std::uint32_t> storyboard_grab_order(std::uint32_t n) {
  std::vector<std::uint32_t> order;
  order.reserve(n);
  std::vector<bool> taken(n, false);
  const auto take = [&](std::uint32_t slot) {
    if (taken[slot]) return;
    taken[slot] = true;
    order.push_back(slot);
  };
  // For n = 10, a = 2 gives 5, a = 4 gives 2 and 7, a = 8 gives 1, 3, 6 and 8, and a = 16 adds 0,
  // 4 and 9. k stays below a, so the slot stays below n; 64 bits are needed because k × n can pass
  // 32.
  for (std::uint64_t a = 2; n > 0; a *= 2) {
    for (std::uint64_t k = 1; k < a; k += 2) take(static_cast<std::uint32_t>(k * n / a));
    if (order.size() == n || a > 2 * std::uint64_t{n}) break;
  }
  for (std::uint32_t slot = 0; slot < n; ++slot) take(slot);
  return order;
}

StoryboardRun storyboard_run(const fs::path& media, std::uint32_t width, std::uint32_t height,
                             const std::vector<double>& times) {
  StoryboardRun run;
  run.transport_stream = is_transport_stream(media);
  const std::string size = std::to_string(width) + ":" + std::to_string(height);
  std::string graph;
  std::string outputs;
  for (std::size_t j = 0; j < times.size(); ++j) {
    const double asked = std::max(times[j], 0.0);
    const double seek = run.transport_stream ? std::max(times[j] - kTransportLeadIn, 0.0) : asked;
    run.seeks.push_back(seek);
    const std::string number = std::to_string(j);
    // trim's end counts from the seek and leaves out a frame exactly on it, so the extra
    // millisecond keeps a keyframe at the asked time: 12 s seeks to 7 and trims at 5.001. showinfo
    // stands before reverse and so logs every frame that passes; after it, the first frame is the
    // latest one.
    const std::string piece = run.transport_stream ? "trim=end=" + fixed_decimal(asked - seek + 0.001, 6) +
                                                         ",showinfo,reverse,trim=end_frame=1"
                                                   : "trim=end_frame=1,showinfo";
    graph +=
        "[" + number + ":v:0]" + piece + ",scale=" + size + ",setpts=" + number + "/TB[v" + number + "];";
    outputs += "[v" + number + "]";
  }
  graph += outputs + "interleave=nb_inputs=" + std::to_string(times.size()) + "[out]";

  ToolCommand command(fs::path("ffmpeg"));
  // showinfo logs at level info; a quieter level would leave no times to read.
  command.args({"-hide_banner", "-nostdin", "-loglevel", "info"});
  for (const double seek : run.seeks) {
    ffmpeg_input_guards(command, VIDEO_DECODERS, media.string());
    // FFmpeg turns each picture upright by its display matrix: the board's
    // size is the picture's as shown (the media probe's).
    command.args({"-threads", "1", "-skip_frame", "nokey", "-noaccurate_seek", "-ss", fixed_decimal(seek, 6),
                  "-i", media.string()});
  }
  // passthrough stops FFmpeg from repeating or dropping pictures to even out the frame rate, which
  // would upset the count of pictures against times.
  command.args({"-filter_complex", graph, "-map", "[out]", "-fps_mode", "passthrough",
                "-filter_complex_threads", "1", "-threads", "1", "-c:v", "mjpeg", "-q:v", "5", "-f",
                "image2pipe", "pipe:1"});
  run.arguments = command.arguments();
  return run;
}

std::vector<std::optional<double>> storyboard_frame_times(std::string_view standard_error,
                                                          const StoryboardRun& run) {
  const std::uint64_t chain = run.transport_stream ? kTransportChainFilters : kChainFilters;
  std::vector<std::optional<double>> times(run.seeks.size());
  const std::string text = lossy_utf8(standard_error);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto logged = read_showinfo_line(line);
    // FFmpeg numbers filters through the whole graph, so input i's showinfo is i × chain + 1: in a
    // plain run filter 9 is 2 × 4 + 1, input 2. The interleave comes last and shifts no number.
    if (!logged || logged->filter % chain != 1) continue;
    const std::uint64_t input = logged->filter / chain;
    if (input >= times.size()) continue;
    // Logged times count from the seek: 15 + 4.9999994 becomes 19.999999.
    const double time = std::round((logged->time + run.seeks[input]) * 1e6) / 1e6;
    // from_chars reads "nan" as a number; once stored, it would never be replaced, since no time
    // compares greater than NaN.
    if (std::isnan(time)) continue;
    if (!times[input] || time > *times[input]) times[input] = time;
  }
  return times;
}

std::vector<std::string> cut_jpegs(std::string_view bytes) {
  std::vector<std::string> pictures;
  std::size_t at = 0;
  // Each picture must start right where the last ended; the first bytes that aren't an SOI end the
  // cutting, with no search for a later picture.
  while (at + 2 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF &&
         static_cast<unsigned char>(bytes[at + 1]) == 0xD8) {
    const auto end = end_of_picture(bytes, at + 2);
    if (!end) break;
    pictures.emplace_back(bytes.substr(at, *end - at));
    at = *end;
  }
  return pictures;
}

Result<std::vector<StoryboardGrab>> build_storyboard(const fs::path& ffmpeg, const fs::path& media,
                                                     std::uint32_t width, std::uint32_t height,
                                                     const std::vector<double>& times,
                                                     const std::atomic<bool>* stop,
                                                     std::chrono::milliseconds time_limit) {
  const StoryboardRun run = storyboard_run(media, width, height, times);
  ToolCommand command = tool_command(ffmpeg);
  command.args(run.arguments);
  auto ran = run_collected(std::move(command), stop, time_limit);
  if (!ran) {
    if (ran.error().is_canceled()) return fail(std::move(ran.error()));
    return fail(std::move(ran.error()).context("run " + home_relative_path(ffmpeg)));
  }
  if (!ran->status.success())
    return fail("ffmpeg couldn't read its frames: " +
                std::string(trim_white_space(stderr_tail(ran->err, 1))));

  const std::vector<std::optional<double>> found = storyboard_frame_times(ran->err, run);
  std::vector<std::string> pictures = cut_jpegs(ran->out);
  const auto with_time =
      static_cast<std::size_t>(std::ranges::count_if(found, [](auto& t) { return t.has_value(); }));
  // With unequal counts a picture could be paired with another input's time, so the run fails as a
  // whole.
  if (pictures.size() != with_time)
    return fail("ffmpeg gave " + std::to_string(pictures.size()) + " frames for " +
                std::to_string(with_time) + " found");

  // Inputs without a frame keep a NaN time and no picture, so the result still lines up with the
  // asked times by index.
  std::vector<StoryboardGrab> grabs(times.size(),
                                    StoryboardGrab{std::numeric_limits<double>::quiet_NaN(), {}});
  // Inputs with a time, ascending by input, take the pictures in order.
  std::size_t next = 0;
  for (std::size_t j = 0; j < found.size(); ++j)
    if (found[j]) grabs[j] = StoryboardGrab{*found[j], std::move(pictures[next++])};
  return grabs;
}

}  // namespace wq
