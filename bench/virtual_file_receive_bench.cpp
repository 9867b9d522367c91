// Receiving a 1 GiB virtual file beside a plain `cp` of the same file: the
// file is read through GIO under a URI scheme registered for the benchmark
// (standing in for a phone's or a network share's mount, as in the tests)
// and written through the receive's part file, flush, fsync and move, as a
// drop on the window receives it; `cp` copies the same file in the same
// folder, timed alone and with an fsync of its copy after it (cp copies in
// the kernel, with copy_file_range); and `dd` of 1 MiB blocks with an fsync,
// the bare reads and writes that the receive makes through GIO. The runs
// alternate, the disk is synced between them, and each figure is the median
// in MB/s (10^6 bytes) by the clock, with the processor time beside it.
//
//   virtual_file_receive_bench [runs = 3] [folder = a new one in the temp folder]

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/synthetic_library.h"
#include "core/base/file_ops.h"
#include "core/base/number_text.h"
#include "core/base/unique_fd.h"
#include "desktop/app_core/core_state.h"
#include "desktop/drop_target/received_file.h"
#include "desktop/drop_target/virtual_file_reader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace wq;
using namespace wq::bench;

constexpr uint64_t file_size = uint64_t{1} << 30;
constexpr const char* scheme = "wqbench";

fs::path& source_folder() {
  static fs::path folder;
  return folder;
}

GFile* lookup(GVfs*, const char* uri, gpointer) {
  std::string_view rest(uri);
  rest.remove_prefix(std::string_view("wqbench:///").size());
  return g_file_new_for_path((source_folder() / std::string(rest)).c_str());
}

double cpu_of(const rusage& usage) {
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double thread_cpu() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return cpu_of(usage);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Bytes that neither compress nor repeat in a way a disk could notice.
void write_source(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) die("create " + path.string(), system_error(errno));
  std::string block(4 << 20, '\0');
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (uint64_t written = 0; written < file_size; written += block.size()) {
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(block.data() + i, &state, 8);
    }
    must(write_to_fd(fd.get(), block), "write the source file");
  }
  if (::fsync(fd.get()) != 0) die("sync the source file", system_error(errno));
}

struct Run {
  double seconds = 0;
  double cpu = 0;
  // The receive's finish (flush, fsync, move), within `seconds`.
  double finish = 0;
};

// The receive as a drop makes it: the part file, every chunk GIO reads
// written through it, then the finish.
Run receive_once(const fs::path& incoming) {
  JobBoard jobs;
  const double cpu_start = thread_cpu();
  const auto start = Clock::now();
  ReceivedFile receive =
      must(ReceivedFile::begin(jobs, incoming, "source.mp4", std::nullopt), "begin the receive");
  std::atomic<bool> never{false};
  auto read = read_virtual_file(
      std::string(scheme) + ":///source.mp4", [&](std::string_view bytes) { return receive.write(bytes); },
      never);
  if (!read) die("read the virtual file", Error(read_error_text(read.error())));
  if (*read != file_size) die("read the virtual file", Error("it came short"));
  const auto finish_start = Clock::now();
  const fs::path whole = must(receive.finish({}), "finish the receive");
  Run run{seconds_since(start), thread_cpu() - cpu_start, seconds_since(finish_start)};
  if (fs::file_size(whole) != file_size) die("check the received file", Error("its size is wrong"));
  fs::remove(whole);
  return run;
}

// Runs a command and gives its time and the processor time it used.
Run spawn_once(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& each : arguments) argv.push_back(each.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (int failed = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); failed != 0)
    die("start " + arguments[0], system_error(failed));
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  Run run{seconds_since(start), cpu_of(usage), 0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(arguments[0], Error("it failed"));
  return run;
}

std::string mb_per_second(double seconds) {
  return fixed_decimal(static_cast<double>(file_size) / 1e6 / seconds, 0);
}

// The median over the runs of a's time over b's.
double median_ratio(const std::vector<Run>& a, const std::vector<Run>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i].seconds / b[i].seconds);
  return median(ratios);
}

void print_line(const char* what, const std::vector<Run>& runs) {
  std::vector<double> seconds, cpu;
  for (const Run& run : runs) {
    seconds.push_back(run.seconds);
    cpu.push_back(run.cpu);
  }
  std::printf("%-34s %6s MB/s  %7s s  (processor %s s)\n", what, mb_per_second(median(seconds)).c_str(),
              fixed_decimal(median(seconds), 3).c_str(), fixed_decimal(median(cpu), 3).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  if (argc > 1) {
    std::string_view text(argv[1]);
    if (std::from_chars(text.data(), text.data() + text.size(), runs).ec != std::errc{} || runs < 1) {
      std::fprintf(stderr, "virtual_file_receive_bench [runs = 3] [folder]\n");
      return 2;
    }
  }
  fs::path folder;
  if (argc <= 2) {
    std::string pattern = (fs::temp_directory_path() / "wrenquill-receive-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) die("make a folder", system_error(errno));
    folder = pattern;
  } else {
    folder = fs::path(argv[2]) / "wrenquill-receive";
    fs::create_directories(folder);
  }
  source_folder() = folder / "source";
  fs::create_directories(source_folder());
  const fs::path incoming = folder / "incoming";
  const fs::path source = source_folder() / "source.mp4";
  const fs::path copy = folder / "copy.mp4";

  if (!g_vfs_register_uri_scheme(g_vfs_get_default(), scheme, lookup, nullptr, nullptr, nullptr, nullptr,
                                 nullptr))
    die("register the benchmark's URI scheme", Error("GIO refused it"));

  std::printf("writing a 1 GiB file in %s\n", folder.c_str());
  // Its pages stay cached once written: both read it from memory.
  write_source(source);

  std::vector<Run> received, copied, copied_synced, dd_synced;
  for (int i = 0; i < runs; ++i) {
    ::sync();
    received.push_back(receive_once(incoming));
    ::sync();
    copied.push_back(spawn_once({"cp", source.string(), copy.string()}));
    fs::remove(copy);
    ::sync();
    Run cp = spawn_once({"cp", source.string(), copy.string()});
    Run sync = spawn_once({"sync", copy.string()});
    copied_synced.push_back({cp.seconds + sync.seconds, cp.cpu + sync.cpu, 0});
    fs::remove(copy);
    ::sync();
    dd_synced.push_back(spawn_once(
        {"dd", "if=" + source.string(), "of=" + copy.string(), "bs=1M", "conv=fsync", "status=none"}));
    fs::remove(copy);
  }

  std::printf("median of %d runs, 1 GiB each\n", runs);
  print_line("receive (GIO read, write, fsync)", received);
  std::vector<double> finishes;
  for (const Run& run : received) finishes.push_back(run.finish);
  std::printf("  of which the finish (fsync, move)  %s s\n", fixed_decimal(median(finishes), 3).c_str());
  print_line("cp", copied);
  print_line("cp, then sync of the copy", copied_synced);
  print_line("dd of 1 MiB blocks, then fsync", dd_synced);
  std::printf("receive's speed as a share of cp's: %s; of cp and sync's: %s; of dd's: %s\n",
              fixed_decimal(median_ratio(copied, received), 2).c_str(),
              fixed_decimal(median_ratio(copied_synced, received), 2).c_str(),
              fixed_decimal(median_ratio(dd_synced, received), 2).c_str());

  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
