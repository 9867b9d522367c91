// Transcript store throughput: words per second stored batch by batch, first
// through replace_segments alone (lines grouped as the worker run groups
// them), then through the whole worker run with a stand-in worker that prints
// prepared JSON lines (reading, parsing, grouping and storing).
//
//   transcore_bench [hours of speech = 10]
//
// 10,000 words an hour of Zipf-distributed synthetic words, one batch per
// 30 s window; a temporary library is used and removed afterwards.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/synthetic_library.h"
#include "core/base/json_text.h"
#include "core/transcription/pipeline.h"
#include "core/transcripts/replace_segments.h"
#include "core/transcripts/transcript_lines.h"
#include "core/vods/vod_rows.h"

namespace {

using namespace wq;
using namespace wq::bench;
namespace fs = std::filesystem;

constexpr double WINDOW = 30;

struct Window {
  std::vector<Word> words;
  double end = 0;
};

// Words of `hours` of speech in 30 s windows; every twelfth word ends a sentence.
std::vector<Window> synthetic_windows(double hours) {
  std::mt19937 random(7);
  std::vector<Window> windows;
  const long words = static_cast<long>(hours * WORDS_PER_HOUR);
  const double step = 3600.0 / WORDS_PER_HOUR;
  for (long i = 0; i < words; ++i) {
    const double start = static_cast<double>(i) * step;
    while (windows.empty() || start >= windows.back().end)
      windows.push_back({{}, (static_cast<double>(windows.size()) + 1) * WINDOW});
    std::string text = pick_word(random);
    if (i % 12 == 11) text += '.';
    windows.back().words.push_back({text, start, start + step * 0.8});
  }
  return windows;
}

int64_t add_stretch(LibraryDb& db, int64_t vod) {
  must(db.conn.run("INSERT INTO stretches (vod_id, start, status) VALUES (?1, 0, 'ready')", vod),
       "add a stretch");
  return db.conn.last_insert_rowid();
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 10.0;
  const fs::path folder = fs::temp_directory_path() / ("wq-transcore-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "config");
  fs::create_directories(folder / "data");
  LibraryDb db = must(open_library({folder / "config", folder / "data", std::nullopt}), "open the library");
  const std::vector<Window> windows = synthetic_windows(hours);
  long words = 0;
  for (const Window& window : windows) words += static_cast<long>(window.words.size());

  VodInfo info;
  info.platform = "twitch";
  info.platform_id = "1";
  info.url = "https://www.twitch.tv/videos/1";
  info.title = "bench";
  info.duration = hours * 3600;
  const int64_t vod = must(insert_vod(info, db), "add a VOD");

  // replace_segments alone.
  {
    const int64_t stretch = add_stretch(db, vod);
    const auto start = Clock::now();
    LineBuilder lines;
    double stored_to = 0;
    for (const Window& window : windows) {
      std::vector<NewSegment> finished;
      for (const Word& word : window.words) lines.add(word, finished);
      must(replace_segments(db, vod, stretch, stored_to, window.end, finished,
                            lines.pending_start().value_or(window.end)),
           "store a batch");
      stored_to = window.end;
    }
    const double seconds = seconds_since(start);
    std::printf("replace_segments: %ld words in %zu batches, %.2f s, %.0f words/s\n", words, windows.size(),
                seconds, static_cast<double>(words) / seconds);
  }

  // The whole worker run, the same words printed by a stand-in worker.
  {
    const fs::path lines_file = folder / "lines.jsonl";
    {
      std::ofstream out(lines_file);
      for (const Window& window : windows) {
        std::string line = R"({"words":[)";
        for (std::size_t i = 0; i < window.words.size(); ++i) {
          if (i) line += ',';
          line += R"({"start":)";
          append_json_double(line, window.words[i].start);
          line += R"(,"end":)";
          append_json_double(line, window.words[i].end);
          line += R"(,"text":)";
          append_json_string(line, window.words[i].text);
          line += '}';
        }
        line += R"(],"end":)";
        append_json_double(line, window.end);
        out << line << "}\n";
      }
    }
    const fs::path worker = folder / "worker";
    {
      std::ofstream out(worker);
      out << "#!/bin/sh\nexec cat '" << lines_file.string() << "'\n";
    }
    fs::permissions(worker, fs::perms::owner_all);
    const int64_t stretch = add_stretch(db, vod);
    const VodRecord record = *must(get_vod(db, vod), "read the VOD");
    const std::atomic<bool> stop{false};
    const auto start = Clock::now();
    must(run_worker_stretch(db, record, stretch, {worker, "model", {}, "cpu", 1}, "ffmpeg", {"media.m4a", 0},
                            stop, {}),
         "run the stand-in worker");
    const double seconds = seconds_since(start);
    std::printf("worker run (read, parse, group, store): %ld words, %.2f s, %.0f words/s\n", words, seconds,
                static_cast<double>(words) / seconds);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
