// Times reading the annotations file of a generated 10-hour VOD (15,000
// lines of 10 words, 300 chapters, 1,000 highlights, a cast of 40, 600
// stretches of activity): the bytes through the bounded JSON reader, the
// checks and records, and the whole; and the peak memory the reading adds.
//
//   annotations_parse_bench [runs = 5]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ten_hour_annotations.h"
#include "core/annotations/annotations_file.h"
#include "core/base/json_text.h"
#include "core/base/number_text.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// `ru_maxrss` is a high-water mark, in KiB on Linux: it never falls when memory is freed, so a
// difference of two readings shows only growth past the earlier peak.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  // `atoi` gives 0 for text that isn't a number; raising it to 1 keeps the lists of times from
  // being empty, which `report` relies on.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string bytes = wq::bench::ten_hour_annotations();
  std::printf("annotations file of a 10-hour VOD: %s MB\n", wq::fixed_decimal(bytes.size() / 1e6, 1).c_str());
  // Read once the text exists, so the memory taken to generate it isn't counted as added by the
  // reading.
  const long before = peak_rss_kib();

  std::vector<double> tree_times, record_times, whole_times;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    auto tree = wq::parse_json(bytes);
    tree_times.push_back(seconds_since(start));
    if (!tree) {
      std::fprintf(stderr, "not JSON: %s\n", tree.error().text().c_str());
      return 1;
    }
    start = Clock::now();
    // The tree is moved in, so it can't be used again after this call.
    auto records = wq::parse_annotations(std::move(*tree));
    record_times.push_back(seconds_since(start));
    if (!records) {
      std::fprintf(stderr, "refused: %s\n", records.error().text().c_str());
      return 1;
    }
    start = Clock::now();
    // Starts again from the bytes while `records` is still alive, so the peak covers both results
    // at once.
    auto file = wq::parse_annotations_bytes(bytes);
    whole_times.push_back(seconds_since(start));
    if (run == 0)
      std::printf("  %zu lines, %zu chapters, %zu highlights\n", file->transcript.segments.size(),
                  file->chapters.size(), file->highlights.size());
  }
  // Takes its own copy of the times to sort. The median is the element at half the size: the third
  // of 5 runs, and also the third of 4, the upper of the middle two.
  auto report = [](const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("  %-34s best %7s ms, median %7s ms\n", what,
                wq::fixed_decimal(times.front() * 1000, 1).c_str(),
                wq::fixed_decimal(times[times.size() / 2] * 1000, 1).c_str());
  };
  report("bytes to value tree", tree_times);
  report("checks and records from the tree", record_times);
  report("whole read (parse_annotations_bytes)", whole_times);
  std::printf("  peak RSS: %s MB before reading, %s MB after (%s MB added)\n",
              wq::fixed_decimal(before / 1024.0, 1).c_str(),
              wq::fixed_decimal(peak_rss_kib() / 1024.0, 1).c_str(),
              wq::fixed_decimal((peak_rss_kib() - before) / 1024.0, 1).c_str());
  return 0;
}
