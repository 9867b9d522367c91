// The peak memory and the time that reading annotations files of long VODs
// takes, and importing them into a library: transcripts of words written as
// objects (200,000 to 400,000 words, as real files of long VODs), files of
// the largest shapes the file limits allow in 64 MiB (200,000 lines; lines of
// 2,000 words as objects and as arrays), and hostile shapes that must be
// refused within the reader's memory bound. Each file is written first and
// then read in a process of its own, so that one file's memory is not
// another's; the figure is the rise of that process's peak resident memory
// (VmHWM) over what it held before the reading.
//
//   annotations_words_memory_bench [folder = a new one under /tmp]

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/synthetic_library.h"
#include "core/annotations_import/annotations_disk_file.h"
#include "core/annotations_import/annotations_import.h"
#include "core/base/number_text.h"

namespace {

using namespace wq;
using namespace wq::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::uint64_t status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stoull(line.substr(std::string(field).size())) * 1024;
  return 0;
}

constexpr std::uint64_t kFileCap = 64ull << 20;

// Writes the file's text as it comes, so that making it holds no copy.
class FileText {
 public:
  explicit FileText(const fs::path& path) : out_(path, std::ios::binary) {}
  FileText& operator<<(std::string_view text) {
    out_ << text;
    written_ += text.size();
    return *this;
  }
  std::uint64_t written() const { return written_; }

 private:
  std::ofstream out_;
  std::uint64_t written_ = 0;
};

void head(FileText& out, const std::string& id, const std::string& produced = "null") {
  out << R"({"format":"wrenquill-annotations","version":1,"produced":)" << produced
      << R"(,"source":{"platform":"twitch","id":")" << id
      << R"(","channel":"somebody","title":"A long stream","duration":360000},"transcript":{"segments":[)";
}

void tail(FileText& out) {
  out << R"(]},"chapters":[{"start":1,"title":"Start"}],"highlights":[],"cast":[],"activity":[]})";
}

const char* const kWords[] = {"so",     "anyway", "the",  "chat", "is",  "saying", "that",  "we",
                              "should", "go",     "back", "to",   "the", "boss",   "fight", "now"};

// One word as real files write it: an object with times of three decimals.
void word_object(FileText& out, std::uint64_t n, double at) {
  out << R"({"text":")" << kWords[n % 16] << R"(","start":)" << fixed_decimal(at, 3) << R"(,"end":)"
      << fixed_decimal(at + 0.3, 3) << "}";
}

void word_array(FileText& out, std::uint64_t n, double at) {
  out << R"([")" << kWords[n % 16] << R"(",)" << fixed_decimal(at, 2) << "," << fixed_decimal(at + 0.3, 2)
      << "]";
}

// A transcript of `lines` lines of `per_line` words each, or as many lines
// as fit under the file cap when `lines` is 0.
std::uint64_t write_transcript(const fs::path& path, const std::string& id, std::uint64_t lines,
                               std::uint64_t per_line, bool arrays) {
  FileText out(path);
  head(out, id);
  std::uint64_t word = 0;
  const std::uint64_t line_bytes = per_line * (arrays ? 22 : 45) + 80;
  for (std::uint64_t line = 0; lines ? line < lines : out.written() + line_bytes + 200 < kFileCap; ++line) {
    const double start = static_cast<double>(line) * 1.5;
    out << (line ? "," : "") << R"({"start":)" << fixed_decimal(start, 3) << R"(,"end":)"
        << fixed_decimal(start + 1.4, 3) << R"(,"text":"so anyway the chat","speaker":"Host","words":[)";
    for (std::uint64_t k = 0; k < per_line; ++k, ++word) {
      if (k) out << ",";
      const double at = start + static_cast<double>(k) * 0.001;
      arrays ? word_array(out, word, at) : word_object(out, word, at);
    }
    out << "]}";
  }
  tail(out);
  return out.written();
}

// 200,000 lines with as many words as objects as fill the file cap: each
// line takes words while the file stays within its lines' share of the cap.
std::uint64_t write_most_lines(const fs::path& path, const std::string& id) {
  FileText out(path);
  head(out, id);
  const std::uint64_t share = (kFileCap - 4096) / 200'000;
  std::uint64_t word = 0;
  for (std::uint64_t line = 0; line < 200'000; ++line) {
    const std::uint64_t line_end = (line + 1) * share;
    const double start = static_cast<double>(line) * 1.5;
    out << (line ? "," : "") << R"({"start":)" << fixed_decimal(start, 3) << R"(,"end":)"
        << fixed_decimal(start + 1.4, 3) << R"(,"text":"so anyway the chat","speaker":"Host","words":[)";
    for (std::uint64_t k = 0; out.written() + 56 < line_end; ++k, ++word) {
      if (k) out << ",";
      word_object(out, word, start + static_cast<double>(k) * 0.001);
    }
    out << "]}";
  }
  tail(out);
  return out.written();
}

// Hostile: a `produced` of empty objects just under the cap.
std::uint64_t write_empty_objects(const fs::path& path, const std::string& id) {
  std::string produced = "[";
  while (produced.size() < kFileCap - 4096) produced += "{},";
  produced += "{}]";
  FileText out(path);
  head(out, id, produced);
  tail(out);
  return out.written();
}

// Hostile: 20 million lines that are empty objects.
std::uint64_t write_empty_lines(const fs::path& path, const std::string& id) {
  FileText out(path);
  head(out, id);
  out << "{}";
  while (out.written() + 300 < kFileCap) out << ",{}";
  tail(out);
  return out.written();
}

// Hostile: one line of as many words as the cap holds.
std::uint64_t write_one_long_line(const fs::path& path, const std::string& id) {
  FileText out(path);
  head(out, id);
  out << R"({"start":0,"end":1,"text":"x","words":[["a",0,1])";
  while (out.written() + 300 < kFileCap) out << R"(,["a",0,1])";
  out << "]}";
  tail(out);
  return out.written();
}

// Hostile: lines of 2,000 words that are empty objects, none of which reads.
std::uint64_t write_empty_words(const fs::path& path, const std::string& id) {
  FileText out(path);
  head(out, id);
  std::string line = R"({"start":0,"end":1,"text":"x","words":[{})";
  for (int k = 1; k < 2000; ++k) line += ",{}";
  line += "]}";
  for (bool first = true; out.written() + line.size() + 300 < kFileCap; first = false)
    out << (first ? "" : ",") << line;
  tail(out);
  return out.written();
}

struct Case {
  const char* name;
  std::function<std::uint64_t(const fs::path&, const std::string&)> write;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"200,000 words as objects",
       [](const fs::path& p, const std::string& id) { return write_transcript(p, id, 20'000, 10, false); }},
      {"300,000 words as objects",
       [](const fs::path& p, const std::string& id) { return write_transcript(p, id, 30'000, 10, false); }},
      {"400,000 words as objects",
       [](const fs::path& p, const std::string& id) { return write_transcript(p, id, 40'000, 10, false); }},
      {"200,000 lines, words as objects", write_most_lines},
      {"lines of 2,000 words as objects",
       [](const fs::path& p, const std::string& id) { return write_transcript(p, id, 0, 2'000, false); }},
      {"lines of 2,000 words as arrays",
       [](const fs::path& p, const std::string& id) { return write_transcript(p, id, 0, 2'000, true); }},
      {"hostile: produced of empty objects", write_empty_objects},
      {"hostile: lines that are empty objects", write_empty_lines},
      {"hostile: one line of every word", write_one_long_line},
      {"hostile: words that are empty objects", write_empty_words},
  };
  return all;
}

std::string megabytes(std::uint64_t bytes) {
  return fixed_decimal(static_cast<double>(bytes) / 1e6, 1);
}

// In the child: reads (and, when it reads, imports) one file and prints
// its line.
int measure(const fs::path& folder, std::size_t index) {
  const Case& each = cases()[index];
  const fs::path path = folder / ("case-" + std::to_string(index) + ".json");
  const std::uint64_t size = fs::file_size(path);
  LibraryDb db = must(open_library(bench_library_paths(folder / ("library-" + std::to_string(index)))),
                      "open the library");
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::uint64_t before = status_bytes("VmRSS:");
  auto start = Clock::now();
  auto read = read_disk_annotations(path);
  const double read_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::string outcome;
  double import_seconds = 0;
  if (read) {
    const std::size_t lines = read->file.transcript.segments.size();
    std::size_t words = 0;
    for (const auto& line : read->file.transcript.segments) words += line.words.size();
    ImportRequest request{std::nullopt, std::move(read->file), std::nullopt};
    start = Clock::now();
    auto imported = store_annotations(db, request);
    import_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome = imported ? "imported " + std::to_string(lines) + " lines, " + std::to_string(words) + " words"
                       : "import failed: " + imported.error().text();
  } else {
    outcome = read.error().text();
  }
  const std::uint64_t rise = status_bytes("VmHWM:") - before;
  std::printf("  %-38s %6s MB  peak +%7s MB (%5s x)  read %6s s  import %6s s  %s\n", each.name,
              megabytes(size).c_str(), megabytes(rise).c_str(),
              fixed_decimal(static_cast<double>(rise) / static_cast<double>(size), 2).c_str(),
              fixed_decimal(read_seconds, 2).c_str(), fixed_decimal(import_seconds, 2).c_str(),
              outcome.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--case") return measure(argv[2], std::stoul(argv[3]));
  fs::path folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    char made[] = "/tmp/wq-annotations-words-XXXXXX";
    if (!::mkdtemp(made)) return 1;
    folder = made;
  }
  fs::create_directories(folder);
  std::printf("annotations files: peak memory added and time taken to read and import each\n");
  std::fflush(stdout);
  for (std::size_t index = 0; index < cases().size(); ++index) {
    const fs::path path = folder / ("case-" + std::to_string(index) + ".json");
    cases()[index].write(path, std::to_string(4'000'000'000ull + index));
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl("/proc/self/exe", argv[0], "--case", folder.c_str(), std::to_string(index).c_str(),
              static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::remove(path);
    fs::remove_all(folder / ("library-" + std::to_string(index)));
  }
  if (argc <= 1) fs::remove_all(folder);
  return 0;
}
