// Opening a storyboard file whose records came in any order: a board of
// 3,600 slots holding many records (200,000 by default, or the number given;
// a board that was built again over itself holds more records than slots)
// written in reverse time order, and again in time order, each opened and
// read whole; the figures are the time of each opening.
//
//   build/bench/storyboard_open_bench [records]

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/number_text.h"
#include "core/storyboards/storyboard_files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Writes the board with `records` one-byte pictures, record k at time k, in
// reverse order or in order; answers the seconds its opening took.
double open_seconds(const fs::path& path, std::uint32_t records, bool reversed) {
  wq::StoryboardHeader header;
  header.stamp.key = "/bench/media.mp4";
  header.width = 160;
  header.height = 90;
  header.interval = 1;
  header.slots = wq::kStoryboardMaxSlots;
  header.duration = wq::kStoryboardMaxSlots;
  std::string bytes = wq::storyboard_header_bytes(header);
  for (std::uint32_t at = 0; at < records; ++at) {
    const std::uint32_t record = reversed ? records - 1 - at : at;
    bytes += wq::storyboard_record_bytes(record % wq::kStoryboardMaxSlots, static_cast<double>(record), "x");
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto begun = Clock::now();
  auto index = wq::open_storyboard(path);
  const double took = std::chrono::duration<double>(Clock::now() - begun).count();
  if (!index || index->entries.size() != records) {
    std::fprintf(stderr, "the board didn't open whole\n");
    return -1;
  }
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t records = 200000;
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), records);
  const fs::path path =
      fs::temp_directory_path() / ("wrenquill-storyboard-open-" + std::to_string(::getpid()));
  const double reversed = open_seconds(path, records, true);
  const double ordered = open_seconds(path, records, false);
  fs::remove(path);
  if (reversed < 0 || ordered < 0) return 1;
  std::printf("a board of %u records opened: in reverse time order %s ms, in time order %s ms\n", records,
              wq::fixed_decimal(reversed * 1e3, 1).c_str(), wq::fixed_decimal(ordered * 1e3, 1).c_str());
  return 0;
}
