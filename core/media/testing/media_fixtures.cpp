/*
 * Test helpers that make media with the ffmpeg tool and read a JPEG's size straight from its
 * bytes, without decoding it.
 */
#include "core/media/testing/media_fixtures.h"

#include <cstdio>
#include <cstdlib>

#include "core/process/run_collected.h"
#include "core/process/tool_command.h"

namespace wq::testing {

std::filesystem::path make_media(const std::filesystem::path& output, const std::vector<std::string>& args) {
  ToolCommand command = tool_command("ffmpeg");
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error", "-y"}).args(args).arg(output.string());
  auto run = run_collected(std::move(command));
  if (!run || !run->status.success()) {
    std::fprintf(stderr, "making %s failed: %s\n", output.c_str(),
                 run ? run->err.c_str() : run.error().text().c_str());
    std::abort();
  }
  return output;
}

std::pair<uint32_t, uint32_t> jpeg_size(const std::string& jpeg) {
  auto byte = [&](size_t at) { return static_cast<uint8_t>(jpeg.at(at)); };
  // Starts after the two-byte start marker and steps from segment to segment. A segment's length
  // counts its own two bytes but not the marker's, so length 16 means a step of 18. The bound
  // keeps at + 8 readable.
  for (size_t at = 2; at + 9 < jpeg.size();) {
    const uint8_t marker = byte(at + 1);
    if (marker >= 0xC0 && marker <= 0xC2)
      return {byte(at + 7) << 8 | byte(at + 8), byte(at + 5) << 8 | byte(at + 6)};
    at += 2 + (byte(at + 2) << 8 | byte(at + 3));
  }
  return {0, 0};
}

}  // namespace wq::testing
