/*
 * Makes short test videos and sounds with FFmpeg, reads files back with ffprobe and FFmpeg, and
 * writes the stub FFmpeg script. The makers build an argument list and hand it to make_media. The
 * readers run a tool, collect its output and turn a failed run into null, an empty array or -1,
 * which leaves the report to the test's own expectations.
 */
#include "core/clips/testing/clip_media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>

#include "core/media/testing/media_fixtures.h"
#include "core/process/find_executable.h"
#include "core/process/run_collected.h"
#include "core/testing/scoped_env.h"

namespace wq::testing {
namespace fs = std::filesystem;

namespace {

// Gives the shortest text that reads back as the same value, with a dot whatever the locale, as
// FFmpeg's options need: 0.5 becomes "0.5".
std::string number(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

}  // namespace

void make_test_video(const fs::path& file, double seconds, int width, int height, bool sound, int rate) {
  fs::create_directories(file.parent_path());
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> args = {
      "-f", "lavfi", "-i",
      "testsrc2=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + number(seconds)};
  // The sound input has to come before the codec options, since FFmpeg applies options to the next
  // file named on its command line.
  if (sound)
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + number(seconds)});
  // The -g value caps the distance between keyframes at `rate` frames, which is one second of
  // video.
  args.insert(args.end(),
              {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", std::to_string(rate)});
  if (sound) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  make_media(file, args);
}

void make_test_sound(const fs::path& file, double seconds) {
  make_media(file, {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=" + number(seconds)});
}

nlohmann::json probe_file(const fs::path& file) {
  ToolCommand command("ffprobe");
  command.args({"-v", "error", "-show_streams", "-show_format", "-of", "json", file.string()});
  auto run = run_collected(std::move(command));
  if (!run || !run->status.success()) return nullptr;
  // Output that is not JSON gives a discarded value instead of an exception, and stream_of answers
  // null for it.
  return nlohmann::json::parse(run->out, nullptr, false);
}

nlohmann::json probe_chapters(const fs::path& file) {
  ToolCommand command("ffprobe");
  command.args({"-v", "error", "-show_chapters", "-of", "json", file.string()});
  auto run = run_collected(std::move(command));
  if (!run || !run->status.success()) return nlohmann::json::array();
  const auto parsed = nlohmann::json::parse(run->out, nullptr, false);
  return parsed.is_object() && parsed.contains("chapters") ? parsed["chapters"] : nlohmann::json::array();
}

int brightest_pixel_at(const fs::path& file, double seconds) {
  ToolCommand command("ffmpeg");
  // The seek stands before -i, so it applies to the input. One frame then comes out on standard
  // output with one grey byte for each pixel, so the bytes can be compared directly.
  command.args({"-v", "error", "-ss", number(seconds), "-i", file.string(), "-frames:v", "1", "-f",
                "rawvideo", "-pix_fmt", "gray", "-"});
  auto run = run_collected(std::move(command));
  if (!run || !run->status.success() || run->out.empty()) return -1;
  int brightest = 0;
  // Plain char may be signed, so each byte goes through unsigned char; otherwise a white pixel of
  // 255 would count as -1.
  for (const char byte : run->out)
    brightest = std::max(brightest, static_cast<int>(static_cast<unsigned char>(byte)));
  return brightest;
}

nlohmann::json stream_of(const nlohmann::json& probed, const std::string& kind) {
  if (!probed.is_object() || !probed.contains("streams")) return nullptr;
  for (const auto& stream : probed["streams"])
    if (stream.value("codec_type", "") == kind) return stream;
  return nullptr;
}

void place_stub_ffmpeg(const fs::path& bin, const std::vector<std::string>& encoders) {
  // The path found here is written into the script's last line, so the stub need not look ffmpeg
  // up by name, which could lead back to itself when `bin` is on PATH.
  const auto real = find_executable("ffmpeg");
  // A failed assertion returns from this function only; the calling test goes on without a stub.
  ASSERT_TRUE(real) << "no ffmpeg on PATH";
  std::string script =
      "#!/bin/sh\nif [ \"$1 $2\" = '-hide_banner -encoders' ]; then\n  echo 'Encoders:'\n  echo ' ------'\n";
  for (const std::string& encoder : encoders) script += "  echo ' V....D " + encoder + "  stand-in'\n";
  script += "  exit 0\nfi\nexec '" + real->string() + "' \"$@\"\n";
  fs::create_directories(bin);
  write_file(bin / "ffmpeg", script, true);
}

}  // namespace wq::testing
