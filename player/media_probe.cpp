#include "player/media_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/media/ffmpeg_guards.h"
#include "core/media/ffmpeg_probe.h"
#include "core/process/run_collected.h"
#include "core/process/tool_command.h"

namespace wq {

namespace {

// Packets of the picture looked at for its first key frame: a recording cut
// anywhere starts with a key frame within a few seconds.
constexpr int KEY_SEARCH_PACKETS = 600;

std::optional<std::int64_t> whole_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Measured with FFmpeg 5.1 on files whose picture's first key frame comes
// 2 s in and a seek to 1.5 s: the sound of a Matroska, WebM or MPEG-TS file
// starts at that frame, as does an MP4's or MOV's whose picture begins with
// frames that aren't keys (an MP4 whose picture merely starts late keeps
// its sound); AVI and FLV read from the file's start.
bool seeks_to_the_pictures_key(const MediaProbe& probe) {
  for (std::string_view name : {"matroska", "mov", "mpegts"})
    if (probe.container.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace

std::optional<double> parse_first_key_time(std::string_view listing) {
  std::int64_t tb_num = 0;
  std::int64_t tb_den = 0;
  while (!listing.empty()) {
    const auto end = listing.find('\n');
    const std::string_view line = listing.substr(0, end);
    listing = end == std::string_view::npos ? std::string_view{} : listing.substr(end + 1);
    if (line.starts_with("#tb 0: ")) {
      const std::string_view base = line.substr(7);
      const auto slash = base.find('/');
      if (slash == std::string_view::npos) return std::nullopt;
      tb_num = whole_number(base.substr(0, slash)).value_or(0);
      tb_den = whole_number(base.substr(slash + 1)).value_or(0);
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    // "stream, dts, pts, duration, size, checksum", then ", F=0x…" for a
    // packet whose flags aren't the key flag alone: a key packet may carry
    // others besides (discard, before an edit list's start).
    if (const auto flags_at = line.find("F=0x"); flags_at != std::string_view::npos) {
      const std::string_view digits = line.substr(flags_at + 4);
      unsigned flags = 0;
      const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), flags, 16);
      if (parsed.ec != std::errc{} || (flags & 1u) == 0) continue;
    }
    const auto first = line.find(',');
    const auto second = first == std::string_view::npos ? first : line.find(',', first + 1);
    const auto third = second == std::string_view::npos ? second : line.find(',', second + 1);
    if (third == std::string_view::npos || tb_num <= 0 || tb_den <= 0) return std::nullopt;
    const auto pts = whole_number(line.substr(second + 1, third - second - 1));
    if (!pts) return std::nullopt;
    return static_cast<double>(*pts) * static_cast<double>(tb_num) / static_cast<double>(tb_den);
  }
  return std::nullopt;
}

Result<std::optional<double>> probe_first_key_time(const std::filesystem::path& ffmpeg,
                                                   const std::filesystem::path& file,
                                                   const std::atomic<bool>* cancel) {
  ToolCommand command = tool_command(ffmpeg);
  ffmpeg_input_guards(command, std::string(AUDIO_DECODERS) + "," + std::string(VIDEO_DECODERS),
                      file.string());
  // The packets copied, not decoded; their times are those a seek takes.
  // Without the offset FFmpeg would lay them from the picture's own start,
  // which in a transport stream whose sound starts first is not the file's
  // zero (the decoders' offset keeps it, decode.h).
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error", "-itsoffset", "0.000001", "-i",
                file.string(), "-map", "0:v:0", "-c", "copy", "-frames:v", std::to_string(KEY_SEARCH_PACKETS),
                "-f", "framecrc", "pipe:1"});
  auto run = run_collected(std::move(command), cancel);
  if (!run) return fail(std::move(run.error()));
  return parse_first_key_time(run->out);
}

Result<MediaInfo> probe_playable(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                 const std::atomic<bool>* cancel) {
  // A local file moved or deleted since it was added: FFmpeg would find
  // neither picture nor sound in it, which says the wrong thing.
  if (!file.string().starts_with("http://")) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int opened = errno;
      const std::string why = opened == EACCES || opened == EPERM ? "there's no permission to read it"
                                                                  : system_error_phrase(opened);
      return fail(home_relative(file.string()) + " can't be opened: " + why + ".");
    }
    ::close(fd);
  }
  auto probe = probe_media(ffmpeg, file.string(), cancel);
  if (!probe) return fail(std::move(probe.error()));
  if (!probe->video && !probe->has_audio)
    return fail(home_relative(file.string()) + " has no picture and no sound.");
  MediaInfo info{.container_start = probe->start.value_or(0),
                 .duration = probe->duration,
                 .has_sound = probe->has_audio};
  if (probe->video) {
    const VideoProbe& video = *probe->video;
    // Anamorphic pixels are widened (never made shorter), as players show them.
    auto width = video.width;
    if (video.sar_width != video.sar_height && video.sar_width > 0 && video.sar_height > 0) {
      const double shown = std::round(static_cast<double>(video.width) * video.sar_width / video.sar_height);
      width = static_cast<std::uint32_t>(std::clamp(shown, 1.0, 65536.0));
    }
    auto height = video.height;
    if (video.turns % 2 == 1) std::swap(width, height);
    // A picture that doesn't name its colours is BT.709 from 720 lines (or
    // 1280 columns) on, as players and the page's own video element take
    // it, and BT.601 below.
    std::uint8_t matrix = static_cast<std::uint8_t>(video.colour);
    if (video.colour == ColourMatrix::unknown)
      matrix = video.height >= 720 || video.width >= 1280 ? MATRIX_BT709 : MATRIX_BT601;
    info.picture = VideoInfo{.fps = usable_fps(video.fps),
                             .width = width,
                             .height = height,
                             .full_range = video.full_range,
                             .matrix = matrix,
                             .turns = static_cast<std::uint8_t>(video.turns % 4)};
  }
  // Footage still downloading is served over the loopback: its packets may
  // not be there yet, and a listing would wait for them.
  const bool served = file.string().starts_with("http://");
  info.seek_lands_on_key = info.picture && info.has_sound && !served && seeks_to_the_pictures_key(*probe);
  return info;
}

}  // namespace wq
