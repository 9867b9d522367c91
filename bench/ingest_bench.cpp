// The ingest of a local file against one bare decode of its sound: a file of
// `minutes` of sound (made with FFmpeg's generators) is added as a local VOD
// and taken through the download thread's pass and the transcribe thread's
// pass, with a stand-in worker that prints a whole transcript (10,000 words
// an hour, one batch per 30 s) at once. Prints the bare FFmpeg decode to
// 16 kHz mono samples (read from a pipe in full buffers, as fast as FFmpeg
// gives them), the worker's own decode of the sound (its FFmpeg run and its
// reader, as the real worker reads it before its speech engine), the ingest
// until the VOD is done, their ratios to the bare decode, the number of
// lines stored and digests of the transcript and the waveform written.
//
//   ingest_bench [minutes = 60] [runs = 3] [sound file]
//
// Everything lives in a temporary folder, removed afterwards; a sound file
// named is made there once and kept, so that rounds of several runs (or of
// two builds taken in turns) need not make it again.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/synthetic_library.h"
#include "core/base/json_text.h"
#include "core/base/number_text.h"
#include "core/media/peaks.h"
#include "core/process/child_process.h"
#include "core/process/tool_command.h"
#include "core/setup/model_catalogue.h"
#include "core/store/paths.h"
#include "core/transcription/worker_loop.h"
#include "core/vods/stretch_steps.h"
#include "core/vods/vod_rows.h"
#include "worker/media_audio.h"

namespace {

using namespace wq;
using namespace wq::bench;
namespace fs = std::filesystem;

void run_or_die(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ingest_bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// The worker's JSON lines for `seconds` of speech, one batch per 30 s.
std::string transcript_lines(double seconds) {
  std::mt19937 random(7);
  const double step = 3600.0 / WORDS_PER_HOUR;
  std::string all;
  for (double window = 0; window < seconds; window += 30) {
    std::string line = R"({"words":[)";
    bool first = true;
    for (double at = window; at < std::min(window + 30, seconds); at += step) {
      if (!first) line += ',';
      first = false;
      line += R"({"start":)";
      append_json_double(line, at);
      line += R"(,"end":)";
      append_json_double(line, at + step * 0.8);
      line += R"(,"text":)";
      append_json_string(line, pick_word(random) + (random() % 12 == 0 ? "." : ""));
      line += '}';
    }
    line += R"(],"end":)";
    append_json_double(line, std::min(window + 30, seconds));
    all += line + "}\n";
  }
  return all;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The worker's own decode of the sound (its FFmpeg run and its reader),
// every sample read and dropped.
void worker_decode(const fs::path& media) {
  auto audio = must(MediaAudio::open("ffmpeg", media.string(), 0, std::nullopt), "start the worker's decode");
  std::vector<float> samples(16000 * 30);
  while (must(audio->read(samples), "the worker's decode") > 0) {
  }
}

std::string digest_text(const std::string& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%08zx", std::hash<std::string>()(bytes) & 0xFFFFFFFF);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 60.0;
  if (argc > 1) {
    const std::string_view text = argv[1];
    std::from_chars(text.data(), text.data() + text.size(), minutes);
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const double seconds = minutes * 60;
  const fs::path folder = fs::temp_directory_path() / ("wq-ingest-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path media = argc > 3 ? fs::path(argv[3]) : folder / "talk.m4a";
  if (!fs::exists(media)) {
    // Speech-like sound: a tone under noise, stereo AAC as a VOD's sound is.
    const auto start = Clock::now();
    run_or_die("ffmpeg -nostdin -loglevel error -f lavfi -i 'sine=f=220:d=" + fixed_decimal(seconds, 3) +
               "' -f lavfi -i 'anoisesrc=seed=42:a=0.1:d=" + fixed_decimal(seconds, 3) +
               "' -filter_complex amix=inputs=2 -ac 2 -ar 48000 -c:a aac -b:a 96k -y '" + media.string() +
               "'");
    std::printf("ingest_bench: made %s minutes of sound in %s s\n", fixed_decimal(minutes, 0).c_str(),
                fixed_decimal(seconds_since(start), 1).c_str());
  }

  // The program the workers lie beside, and the stand-in worker.
  const fs::path program = folder / "program";
  fs::create_directories(program / "lib");
  const fs::path lines_file = folder / "lines.jsonl";
  std::ofstream(lines_file) << transcript_lines(seconds);
  std::ofstream(program / "wrenquill-worker") << "#!/bin/sh\nexec cat '" << lines_file.string() << "'\n";
  fs::permissions(program / "wrenquill-worker", fs::perms::owner_all);

  // Each run's decode and ingest follow each other, so on a busy machine
  // the ratio of a run's pair says more than the ratio of the medians.
  std::vector<double> bare, worker, worker_ratios, ingest, ratios;
  std::string outcome;
  for (int run = 0; run < runs; ++run) {
    {
      // Started as the program starts its tools, its samples read from a
      // pipe and dropped (written to /dev/null, they can take longer here).
      ToolCommand command = tool_command("ffmpeg");
      command.args({"-nostdin", "-hide_banner", "-loglevel", "error", "-i", media.string(), "-vn", "-ac", "1",
                    "-ar", "16000", "-flush_packets", "0", "-f", "s16le", "pipe:1"});
      command.stdin_to(Stdio::null).stdout_to(Stdio::pipe).stderr_to(Stdio::inherit);
      const auto start = Clock::now();
      SpawnedTool decode = must(spawn_child(command), "start ffmpeg");
      static char buffer[65536];
      for (;;) {
        const ssize_t got = ::read(decode.stdout_pipe->get(), buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
      }
      if (!must(decode.process.wait(), "decode").success()) die("decode", Error("ffmpeg failed"));
      bare.push_back(seconds_since(start));
    }
    {
      const auto start = Clock::now();
      worker_decode(media);
      worker.push_back(seconds_since(start));
      worker_ratios.push_back(worker.back() / bare.back());
    }

    const fs::path library = folder / ("library-" + std::to_string(run));
    LibraryDb db = must(open_library(bench_library_paths(library)), "open the library");
    const fs::path models = int8_model_dir(db.paths.root);
    fs::create_directories(models);
    for (const ModelFile& file : cpu_speech_model().files) {
      std::ofstream(models / file.name).close();
      fs::resize_file(models / file.name, file.size);  // sparse: the plan checks sizes only
    }
    VodInfo info;
    info.platform = "local";
    info.platform_id = "talk";
    info.url = media.string();
    info.title = "talk";
    info.duration = seconds;
    const int64_t vod = must(insert_vod(info, db), "add the VOD");
    must(db.conn.run("UPDATE vods SET source_path = ?2 WHERE id = ?1", vod, media.string()),
         "set the source");
    const int64_t stretch = must(queue_stretch(db, vod, 0, std::nullopt), "queue the VOD").id;

    auto state = std::make_shared<WorkerState>();
    state->hold = false;
    auto context = [&](WorkerRole role) {
      WorkerThreadContext made{role,
                               must(open_library(db.paths), "open the library"),
                               state,
                               {},
                               {},
                               nullptr,
                               program / "wrenquill"};
      made.card = [] { return std::optional<uint64_t>(); };
      return made;
    };
    auto download = context(WorkerRole::download), transcribe = context(WorkerRole::transcribe);
    const auto start = Clock::now();
    if (!run_worker_pass(download) || !run_worker_pass(transcribe)) {
      std::fprintf(stderr, "ingest_bench: nothing to take\n");
      return 1;
    }
    ingest.push_back(seconds_since(start));
    ratios.push_back(ingest.back() / bare.back());
    std::printf("run %d: bare decode %s s, worker's decode %s s (%s), ingest %s s, ingest / decode %s\n",
                run + 1, fixed_decimal(bare.back(), 2).c_str(), fixed_decimal(worker.back(), 2).c_str(),
                fixed_decimal(worker_ratios.back(), 2).c_str(), fixed_decimal(ingest.back(), 2).c_str(),
                fixed_decimal(ratios.back(), 2).c_str());
    const auto left = must(get_stretch(db, stretch), "read the stretch");
    if (left && left->status != VodStatus::done) {
      std::fprintf(stderr, "ingest_bench: the stretch ended %s: %s\n",
                   std::string(status_name(left->status)).c_str(), left->error.value_or("").c_str());
      return 1;
    }
    const int64_t lines =
        must(db.conn.query_int64("SELECT count(*) FROM segments WHERE vod_id = ?1", vod), "count")
            .value_or(0);
    const auto peaks = read_peaks(peaks_dir(db.paths.root), vod).value_or(std::vector<uint8_t>());
    std::string transcript;
    auto stored = must(db.conn.prepare("SELECT start, end, text, words FROM segments WHERE vod_id = ?1 "
                                       "ORDER BY start, id"),
                       "read the lines");
    must(stored.bind_all(vod), "bind");
    while (must(stored.step(), "read a line"))
      for (int column = 0; column < 4; ++column) transcript += stored.column_text(column) + '\n';
    outcome = std::to_string(lines) + " lines, transcript digest " + digest_text(transcript) + ", " +
              std::to_string(peaks.size()) + " levels, levels digest " +
              digest_text(std::string(peaks.begin(), peaks.end()));
  }
  std::printf(
      "bare decode %s s, worker's decode %s s (%s), ingest until done %s s, ingest / decode %s (medians of "
      "%d)\n",
      fixed_decimal(median(bare), 2).c_str(), fixed_decimal(median(worker), 2).c_str(),
      fixed_decimal(median(worker_ratios), 2).c_str(), fixed_decimal(median(ingest), 2).c_str(),
      fixed_decimal(median(ratios), 2).c_str(), runs);
  std::printf("%s\n", outcome.c_str());
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
