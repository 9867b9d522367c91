// Times whole searches on a large synthetic library and prints, per query, the
// p50 and p99 of `search_library` beside the bare FTS5 MATCH of the same job
// (the anchor term; for a word without another, the one NOT the other) on the
// same file and ripgrep over a text dump of the same text, and a digest of
// each answer, which speed work must leave as it was.
//
//   search_bench [hours of transcript = 1000] [chat messages = 1000000] [folder] [query label] [runs = 40]
//
// With a folder that already holds a library, that library is searched as it
// is; otherwise one is filled (in a temporary folder by default, removed
// afterwards) with the library benchmark's generator. A label of "all" times
// every query; few runs suit a profiler, which is slow.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/synthetic_library.h"
#include "core/base/number_text.h"
#include "core/search/search_library.h"

namespace {

using namespace wq;
using namespace wq::bench;
namespace fs = std::filesystem;

struct Percentiles {
  double p50 = 0, p99 = 0;
  double cpu_p50 = 0;  // processor time of the thread: on a busy machine, it waits for no other program
};

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <typename F>
Percentiles time_runs(int runs, F&& body) {
  std::vector<double> times, cpu_times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_ms();
    body();
    cpu_times.push_back(thread_cpu_ms() - cpu_start);
    times.push_back(seconds_since(start) * 1000);
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu_times.begin(), cpu_times.end());
  const auto at = [&](const std::vector<double>& list, double q) {
    return list[std::min(list.size() - 1, static_cast<size_t>(q * list.size()))];
  };
  return {at(times, 0.5), at(times, 0.99), at(cpu_times, 0.5)};
}

void dump_text(sql::Connection& conn, const std::string& table, const fs::path& file) {
  std::ofstream out(file);
  auto statement = must(conn.prepare("SELECT text FROM " + table), "dump text");
  while (must(statement.step(), "dump text")) out << statement.column_text(0) << '\n';
}

struct Query {
  std::string label;
  std::string text;
  std::string fts_table;  // the index of the anchor term
  std::string anchor;     // its FTS5 expression
  std::string rg_pattern;
  fs::path rg_file;
};

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 1000.0;
  const long chat_messages = argc > 2 ? std::atol(argv[2]) : 1'000'000;
  const bool temporary = argc <= 3;
  const fs::path folder = temporary
                              ? fs::temp_directory_path() / ("wq-search-bench-" + std::to_string(::getpid()))
                              : fs::path(argv[3]);
  LibraryPaths paths = bench_library_paths(folder);
  const bool filled = fs::exists(library_db_path(paths.app_data_dir));
  LibraryDb db = must(open_library(paths), "open the library");

  if (!filled) {
    std::mt19937 random(42);
    const auto start = Clock::now();
    const std::vector<int64_t> vods = insert_vods(db, hours);
    const TranscriptCounts counts = fill_transcripts(db, vods, hours, random);
    auto shared = std::make_shared<LockedLibrary>(std::move(db));
    fill_chat(shared, vods, hours, chat_messages, random);
    db = std::move(shared->db);
    must(optimize_search_index(db), "optimize the full-text index");
    std::printf("search_bench: filled %s hours (%ld words in %ld lines) and %ld chat messages in %s s\n",
                fixed_decimal(hours, 0).c_str(), counts.words, counts.segments, chat_messages,
                fixed_decimal(seconds_since(start), 0).c_str());
  }
  const fs::path transcript_dump = folder / "transcript.txt", chat_dump = folder / "chat.txt";
  if (!fs::exists(transcript_dump)) dump_text(db.conn, "segments", transcript_dump);
  if (!fs::exists(chat_dump)) dump_text(db.conn, "chat", chat_dump);
  std::printf("search_bench: %lld lines, %lld chat messages\n",
              static_cast<long long>(db.conn.query_int64("SELECT count(*) FROM segments")->value_or(0)),
              static_cast<long long>(db.conn.query_int64("SELECT count(*) FROM chat")->value_or(0)));

  const auto& words = dictionary();
  const std::string common = words[0], second = words[1], rare = words[19'000], typed = words[0].substr(0, 2);
  const std::vector<Query> queries = {
      {"rare word", rare, "segments", "\"" + rare + "\"", "\\b" + rare + "\\b", transcript_dump},
      {"common word", common, "segments", "\"" + common + "\"", "\\b" + common + "\\b", transcript_dump},
      {"two-word phrase", "\"" + second + " " + common + "\"", "segments", "\"" + second + "\"",
       "\\b" + second + " " + common + "\\b", transcript_dump},
      {"prefix as typed", typed, "segments", "\"" + typed + "\"*", "\\b" + typed, transcript_dump},
      // Typed into the box: unquoted, so the last word is read as a prefix.
      {"phrase as typed", second + " " + common, "segments", "\"" + second + "\"",
       "\\b" + second + " " + common, transcript_dump},
      // Its bare MATCH does the same job: lines of the one word without the other.
      {"word -excluded", common + " -" + second, "segments", "\"" + common + "\" NOT \"" + second + "\"",
       "\\b" + common + "\\b", transcript_dump},
      {"from: filter", "from:viewer17 " + second, "chat", "\"" + second + "\"", "\\b" + second + "\\b",
       chat_dump},
      {"chat only", common + " in:chat", "chat", "\"" + common + "\"", "\\b" + common + "\\b", chat_dump},
  };
  const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 40;
  const bool have_rg = std::system("command -v rg >/dev/null 2>&1") == 0;
  std::printf("%-18s %9s %9s %9s %6s %11s %11s %11s %11s  %s\n", "query", "p50 ms", "p99 ms", "cpu p50",
              "hits", "MATCH p50", "MATCH p99", "MATCH cpu", "rg p50 ms", "answer digest");
  for (const Query& query : queries) {
    if (argc > 4 && std::string(argv[4]) != "all" && query.label != argv[4]) continue;
    // Each of the two is called once untimed first, so that both are timed
    // on pages the process has mapped: otherwise the first search pays the
    // page faults of the rows both read and the MATCH after it pays none.
    const SearchAnswer answer = must(search_library(db, query.text, SearchFilter{}), "search");
    const size_t hits = answer.hits.size(),
                 digest = std::hash<std::string>()(search_answer_json(answer).dump());
    const Percentiles search =
        time_runs(runs, [&] { must(search_library(db, query.text, SearchFilter{}), "search"); });
    auto match = must(db.conn.prepare("SELECT count(*) FROM " + query.fts_table + "_fts WHERE " +
                                      query.fts_table + "_fts MATCH ?1"),
                      "prepare the bare MATCH");
    const auto count_matches = [&] {
      match.reset();
      must(match.bind(1, query.anchor), "bind");
      must(match.step(), "count");
    };
    count_matches();
    const Percentiles bare = time_runs(runs, count_matches);
    double rg_ms = -1;
    if (have_rg) {
      const std::string command =
          "rg -c '" + query.rg_pattern + "' '" + query.rg_file.string() + "' >/dev/null 2>&1";
      rg_ms = time_runs(5, [&] { (void)std::system(command.c_str()); }).p50;
    }
    std::printf("%-18s %9s %9s %9s %6zu %11s %11s %11s %11s  %08zx\n", query.label.c_str(),
                fixed_decimal(search.p50, 2).c_str(), fixed_decimal(search.p99, 2).c_str(),
                fixed_decimal(search.cpu_p50, 2).c_str(), hits, fixed_decimal(bare.p50, 3).c_str(),
                fixed_decimal(bare.p99, 3).c_str(), fixed_decimal(bare.cpu_p50, 3).c_str(),
                fixed_decimal(rg_ms, 1).c_str(), digest & 0xFFFFFFFF);
  }
  if (!have_rg) std::printf("(ripgrep not found: rg column not measured)\n");

  if (temporary) fs::remove_all(folder);
  return 0;
}
