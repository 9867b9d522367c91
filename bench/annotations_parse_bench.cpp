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

#include "core/annotations/annotations_file.h"
#include "core/base/json_text.h"
#include "core/base/number_text.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string number(double value) {
  return wq::fixed_decimal(value, 3);
}

const char* kWords[] = {"so",    "the",  "boss", "is",   "coming", "left", "watch", "out",  "nice", "shot",
                        "again", "what", "was",  "that", "chat",   "you",  "see",   "this", "run",  "okay"};

std::string ten_hour_file() {
  const int lines = 15'000;
  const double hours = 10 * 3600.0;
  std::string out = R"({"format":"wrenquill-annotations","version":1,)"
                    R"("source":{"platform":"twitch","id":"2100000000","channel":"somechannel",)"
                    R"("title":"Ten hours of play","duration":36000,"recorded_at":"2024-05-01T18:00:00Z"},)"
                    R"("produced":{"by":"bench","model":"large","at":"2024-05-02T00:00:00Z"},)"
                    R"("transcript":{"segments":[)";
  for (int line = 0; line < lines; ++line) {
    const double start = hours * line / lines;
    if (line) out += ',';
    out += R"({"start":)" + number(start) + R"(,"end":)" + number(start + 2.3) + R"(,"text":")";
    std::string words = "[";
    for (int word = 0; word < 10; ++word) {
      const char* text = kWords[(line * 7 + word * 3) % 20];
      out += word ? " " : "";
      out += text;
      const double at = start + word * 0.23;
      if (word) words += ',';
      words += R"({"text":")" + std::string(word ? " " : "") + text + R"(","start":)" + number(at) +
               R"(,"end":)" + number(at + 0.2) + "}";
    }
    out += R"(","words":)" + words + R"(],"speaker":")" + (line % 5 ? "host" : "guest") + "\"}";
  }
  out += R"(]},"chapters":[)";
  for (int chapter = 0; chapter < 300; ++chapter)
    out += std::string(chapter ? "," : "") + R"({"start":)" + number(chapter * 120.0) +
           R"(,"title":"AnnotatedChapter )" + std::to_string(chapter + 1) + R"(","icon":"flag"})";
  out += R"(],"highlights":[)";
  for (int highlight = 0; highlight < 1'000; ++highlight)
    out += std::string(highlight ? "," : "") + R"({"start":)" + number(highlight * 36.0) + R"(,"end":)" +
           number(highlight * 36.0 + 20) +
           R"(,"title":"A moment","kind":"funny","why":"they laughed",)"
           R"("cast":["Ann","Bo"]})";
  out += R"(],"cast":[)";
  for (int member = 0; member < 40; ++member)
    out += std::string(member ? "," : "") + R"({"name":"Player )" + std::to_string(member) +
           R"(","aliases":["P)" + std::to_string(member) + R"("],"role":"guest","player":"p)" +
           std::to_string(member) + R"(","account":{"platform":"twitch","login":"player_)" +
           std::to_string(member) + R"("},"streamer":"player-)" + std::to_string(member) + "\"}";
  out += R"(],"activity":[)";
  for (int stretch = 0; stretch < 600; ++stretch)
    out += std::string(stretch ? "," : "") + R"({"start":)" + number(stretch * 60.0) + R"(,"end":)" +
           number(stretch * 60.0 + 59) + R"(,"kind":"game","name":"Chess"})";
  out += R"(],"contexts":["pc","chess","ten-hours"]})";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string bytes = ten_hour_file();
  std::printf("annotations file of a 10-hour VOD: %.1f MB\n", bytes.size() / 1e6);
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
    auto records = wq::parse_annotations(std::move(*tree));
    record_times.push_back(seconds_since(start));
    if (!records) {
      std::fprintf(stderr, "refused: %s\n", records.error().text().c_str());
      return 1;
    }
    start = Clock::now();
    auto file = wq::parse_annotations_bytes(bytes);
    whole_times.push_back(seconds_since(start));
    if (run == 0)
      std::printf("  %zu lines, %zu chapters, %zu highlights\n", file->transcript.segments.size(),
                  file->chapters.size(), file->highlights.size());
  }
  auto report = [](const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("  %-34s best %7.1f ms, median %7.1f ms\n", what, times.front() * 1000,
                times[times.size() / 2] * 1000);
  };
  report("bytes to value tree", tree_times);
  report("checks and records from the tree", record_times);
  report("whole read (parse_annotations_bytes)", whole_times);
  std::printf("  peak RSS: %.1f MB before reading, %.1f MB after (%.1f MB added)\n", before / 1024.0,
              peak_rss_kib() / 1024.0, (peak_rss_kib() - before) / 1024.0);
  return 0;
}
