// The native player's engine played headless, for its figures: a 60 s
// 1080p60 H.264 file (2 s between key frames) made at run time is played
// from start to end at normal speed and again at double speed (frames
// presented, dropped, early and late); the same picture is decoded by FFmpeg
// alone (into the null muxer, at the real pace into a pipe read here) and
// by mpv when it is installed, for the CPU the player costs on top. Then, on
// a file as recordings are (8 Mb/s 1080p60 of a moving, grainy picture, a
// key frame every 2 s, made at run time too): the picture's lag behind the
// clock at four times the speed, 50 paused seeks to random frames side by
// side with a new FFmpeg decoding the same frame, 100 paused steps forward
// and 100 back, and a preview served from the preview's queue.
//   player_bench [--busy N] [seconds, 60 by default] [work folder, a temporary one by default]
// With --busy N, N processes spin beside the player for the whole run (a
// loaded machine); the load average is written at the start and the end.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/base/number_text.h"
#include "core/process/child_process.h"
#include "core/process/run_collected.h"
#include "core/process/tool_command.h"
#include "player/clock.h"
#include "player/decode.h"
#include "player/preview.h"
#include "player/recording_listener.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Figures are written the same in every locale.
std::string fixed(double value, int places) {
  return wq::fixed_decimal(value, places);
}
std::string shortest(double value) {
  return wq::shortest_decimal(value);
}

double seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// CPU seconds (user and system) of this process, or of its children that were reaped.
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double cpu_seconds() {
  return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
}

bool run_ffmpeg(std::vector<std::string> arguments) {
  wq::ToolCommand command = wq::tool_command("ffmpeg");
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error"}).args(arguments);
  auto run = wq::run_collected(std::move(command));
  if (!run || !run->status.success()) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", run ? run->err.c_str() : run.error().text().c_str());
    return false;
  }
  return true;
}

// Runs FFmpeg with its standard output read and thrown away here.
void drain_ffmpeg(std::vector<std::string> arguments) {
  wq::ToolCommand command = wq::tool_command("ffmpeg");
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error"}).args(arguments).stdout_to(wq::Stdio::pipe);
  auto spawned = wq::spawn_child(command);
  if (!spawned) return;
  std::vector<char> buffer(1 << 20);
  while (::read(spawned->stdout_pipe->get(), buffer.data(), buffer.size()) > 0) {
  }
  (void)spawned->process.wait();
}

bool frame_at(const std::vector<wq::PlayerRecord>& records, std::size_t since, double shown) {
  for (std::size_t index = since; index < records.size(); ++index)
    if (records[index].event == wq::PlayerEvent::frame && records[index].shown &&
        std::abs(*records[index].shown - shown) < 1e-6)
      return true;
  return false;
}

bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path folder(std::string(rest.substr(0, colon)));
    if (::access((folder / name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

struct PlayRun {
  bool played = false;
  double speed = 1;
  double wall = 0;   // from play to the end
  double drift = 0;  // position minus the wall clock's media time, 1 s before the end
  double cpu = 0;    // this process and its reaped children
  double self_cpu = 0;
  long faults = 0;
  wq::PlayerFigures figures;
};

// Plays the whole file on a new player at `speed`, from its first frame on show to the end.
PlayRun play_through(const std::filesystem::path& file, int length, double speed) {
  PlayRun run;
  run.speed = speed;
  // The picture alone: the sound side has a benchmark of its own.
  auto started =
      wq::start_player("ffmpeg", {wq::PlanPiece{.source = file, .length = double(length)}}, nullptr);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().text().c_str());
    return run;
  }
  auto state = started->state;
  auto recorder = wq::RecordingListener::attach(state);
  while (!wq::latest_frame(*state)) std::this_thread::sleep_for(5ms);
  wq::set_speed(*state, speed);

  const double self_before = cpu_seconds(RUSAGE_SELF);
  const long faults_before = minor_faults();
  const double cpu_before = cpu_seconds();
  const auto wall_before = Clock::now();
  // The first frame is on show, so the clock runs from here.
  wq::play(*state);
  const double media_wall = length / speed;
  std::this_thread::sleep_until(wall_before + std::chrono::duration<double>(media_wall - 1.0));
  run.drift = wq::player_position(*state) - seconds(Clock::now() - wall_before) * speed;
  recorder->wait_for(
      [](const auto& records) {
        return std::any_of(records.begin(), records.end(),
                           [](const auto& r) { return r.event == wq::PlayerEvent::ended; });
      },
      std::chrono::seconds(length + 30));
  run.wall = seconds(Clock::now() - wall_before);
  run.figures = state->counters.figures();
  // The decoders end (and are reaped) with the player; their CPU then counts.
  std::weak_ptr<wq::PlayerState> weak = state;
  wq::stop_player_threads(*state);
  started->state.reset();
  state.reset();
  recorder.reset();
  while (!weak.expired()) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(200ms);
  run.cpu = cpu_seconds() - cpu_before;
  run.self_cpu = cpu_seconds(RUSAGE_SELF) - self_before;
  run.faults = minor_faults() - faults_before;
  run.played = true;
  return run;
}

// The median and the 90th percentile of `values` (sorted here), in milliseconds.
std::string p50_p90(std::vector<double> values) {
  if (values.empty()) return "none";
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  const double p90 = values[std::max<std::size_t>(1, (n * 9 + 9) / 10) - 1];
  return "median " + fixed(median * 1e3, 1) + " ms, p90 " + fixed(p90 * 1e3, 1) + " ms, max " +
         fixed(values.back() * 1e3, 1) + " ms";
}

std::string load_average() {
  double loads[3] = {0, 0, 0};
  if (::getloadavg(loads, 3) < 3) return "unknown";
  return fixed(loads[0], 2) + " " + fixed(loads[1], 2) + " " + fixed(loads[2], 2);
}

// Processes that spin until they are killed: the load beside the player.
struct BusyLoad {
  explicit BusyLoad(int count) {
    for (int index = 0; index < count; ++index) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        while (true) spin = spin + 1;
      }
      if (pid > 0) pids.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (const pid_t pid : pids) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
  }
  std::vector<pid_t> pids;
};

// A new player on the file, paused, with its first frame on show.
struct BenchPlayer {
  explicit BenchPlayer(const std::filesystem::path& file, int length) {
    auto started =
        wq::start_player("ffmpeg", {wq::PlanPiece{.source = file, .length = double(length)}}, nullptr);
    if (!started) {
      std::fprintf(stderr, "%s\n", started.error().text().c_str());
      return;
    }
    state = started->state;
    recorder = wq::RecordingListener::attach(state);
    while (!wq::latest_frame(*state)) std::this_thread::sleep_for(5ms);
  }
  ~BenchPlayer() {
    if (!state) return;
    // Let the threads end their decoders before the next measure.
    std::weak_ptr<wq::PlayerState> weak = state;
    wq::stop_player_threads(*state);
    state.reset();
    recorder.reset();
    while (!weak.expired()) std::this_thread::sleep_for(5ms);
  }
  // From the call to the frame at the snapped time on show.
  double seek_to_shown(double target) {
    const double snapped = wq::snap_to_frame(*state, target).time;
    const std::size_t since = recorder->records().size();
    const auto begun = Clock::now();
    wq::seek(*state, target);
    if (!recorder->wait_for([&](const auto& records) { return frame_at(records, since, snapped); }, 10s))
      std::fprintf(stderr, "seek to %s showed nothing within 10 s\n", fixed(target, 3).c_str());
    return seconds(Clock::now() - begun);
  }
  // A step as the transport makes it (pause, then a seek by the frames),
  // from the call to its frame on show.
  double step_to_shown(int frames) {
    const auto begun = Clock::now();
    wq::pause(*state);
    const double at = wq::player_position(*state);
    const double fps = wq::usable_fps(wq::fps_at(*state, at).value_or(30));
    const double snapped = wq::snap_to_frame(*state, at + frames / fps).time;
    const std::size_t since = recorder->records().size();
    wq::seek(*state, at + frames / fps);
    if (!recorder->wait_for([&](const auto& records) { return frame_at(records, since, snapped); }, 10s))
      std::fprintf(stderr, "step to %s showed nothing within 10 s\n", fixed(snapped, 3).c_str());
    return seconds(Clock::now() - begun);
  }

  std::shared_ptr<wq::PlayerState> state;
  std::shared_ptr<wq::RecordingListener> recorder;
};

// From the start of an FFmpeg decoding `file` from `start` as the player's
// decoder does to its first frame in hand.
double fresh_ffmpeg_to_frame(const std::filesystem::path& file, double start) {
  const auto begun = Clock::now();
  wq::ToolCommand command = wq::tool_command("ffmpeg");
  command
      .args(wq::video_decoder_arguments(file, wq::VideoInfo{.fps = 60, .width = 1920, .height = 1080}, start))
      .stdout_to(wq::Stdio::pipe);
  auto spawned = wq::spawn_child(command);
  if (!spawned) return 0;
  std::vector<char> frame(wq::frame_byte_size(1920, 1080));
  std::size_t got = 0;
  while (got < frame.size()) {
    const ssize_t read = ::read(spawned->stdout_pipe->get(), frame.data() + got, frame.size() - got);
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  const double took = seconds(Clock::now() - begun);
  spawned->process.kill();
  return took;
}

// What the picture shows while playing at four times the speed: each frame
// event's clock position less the shown frame's time.
struct Lag {
  std::vector<double> lags;
  int shown = 0;
  double wall = 0;
  wq::PlayerFigures figures;
};

Lag play_fast(const std::filesystem::path& file, int length, double speed) {
  Lag lag;
  BenchPlayer player(file, length);
  if (!player.state) return lag;
  std::mutex mutex;
  wq::PlayerState* state = player.state.get();
  wq::set_listener(*state, [&, state](wq::PlayerEvent event) {
    if (event != wq::PlayerEvent::frame || !wq::player_is_playing(*state)) return;
    const auto shown = wq::shown_time(*state);
    if (!shown) return;
    const double position = wq::player_position(*state);
    std::lock_guard lock(mutex);
    lag.lags.push_back(position - *shown);
  });
  wq::set_speed(*state, speed);
  const auto begun = Clock::now();
  wq::play(*state);
  const double media_wall = length / speed;
  std::this_thread::sleep_until(begun + std::chrono::duration<double>(media_wall - 0.5));
  wq::pause(*state);
  lag.wall = seconds(Clock::now() - begun);
  wq::set_listener(*state, nullptr);
  lag.figures = state->counters.figures();
  std::lock_guard lock(mutex);
  lag.shown = static_cast<int>(lag.lags.size());
  return lag;
}

}  // namespace

int main(int argc, char** argv) {
  int busy = 0;
  if (argc > 2 && std::strcmp(argv[1], "--busy") == 0) {
    std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), busy);
    argc -= 2;
    argv += 2;
  }
  int length = 60;
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), length);
  const std::filesystem::path work = argc > 2
                                         ? std::filesystem::path(argv[2])
                                         : std::filesystem::temp_directory_path() / "wrenquill-player-bench";
  std::filesystem::create_directories(work);
  const std::filesystem::path file = work / ("play-" + std::to_string(length) + ".mp4");
  if (!std::filesystem::exists(file)) {
    std::printf("making %d s of 1080p60 H.264 in %s\n", length, file.c_str());
    std::fflush(stdout);
    if (!run_ffmpeg({"-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=60:d=" + std::to_string(length),
                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "120",
                     file.string()}))
      return 1;
  }

  // As recordings are: 8 Mb/s of a moving picture with grain, so that every
  // frame costs its decode; three times as long as the other, so that at
  // four times the speed a decoder that catches up far ahead lands within it.
  const int real_length = 3 * length;
  const std::filesystem::path real = work / ("real-" + std::to_string(real_length) + ".mp4");
  if (!std::filesystem::exists(real)) {
    std::printf("making %d s of 8 Mb/s 1080p60 H.264 in %s\n", real_length, real.c_str());
    std::fflush(stdout);
    if (!run_ffmpeg({"-y",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc2=s=1920x1080:r=60:d=" + std::to_string(real_length) + ",noise=alls=12:allf=t",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "faster",
                     "-b:v",
                     "8M",
                     "-maxrate",
                     "8M",
                     "-bufsize",
                     "16M",
                     "-g",
                     "120",
                     "-keyint_min",
                     "120",
                     "-sc_threshold",
                     "0",
                     "-pix_fmt",
                     "yuv420p",
                     real.string()}))
      return 1;
  }

  BusyLoad load(busy);
  std::printf("beside %d spinning processes; load average %s\n", busy, load_average().c_str());

  const PlayRun normal = play_through(file, length, 1);
  const PlayRun doubled = play_through(file, length, 2);
  if (!normal.played || !doubled.played) return 1;

  // The same picture decoded by FFmpeg alone, as fast as it goes into the null muxer.
  const double bare_before = cpu_seconds();
  run_ffmpeg({"-i", file.string(), "-map", "0:v:0", "-f", "null", "-"});
  const double bare_cpu = cpu_seconds() - bare_before;
  // At the real pace into a pipe that this process drains, as the player's decoder writes.
  const double piped_before = cpu_seconds();
  drain_ffmpeg(
      {"-re", "-i", file.string(), "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"});
  const double piped_cpu = cpu_seconds() - piped_before;
  // And mpv without picture or sound output, when it is installed.
  std::optional<double> mpv_cpu;
  if (program_on_path("mpv")) {
    const double mpv_before = cpu_seconds();
    wq::ToolCommand mpv = wq::tool_command("mpv");
    mpv.args({"--no-config", "--really-quiet", "--vo=null", "--ao=null", "--untimed", file.string()});
    auto run = wq::run_collected(std::move(mpv));
    if (run && run->status.success()) mpv_cpu = cpu_seconds() - mpv_before;
  }

  for (const PlayRun* run : {&normal, &doubled}) {
    const double media = length;  // seconds of the file played
    const wq::PlayerFigures& figures = run->figures;
    std::printf("played %d s of 1080p60 at %sx in %s s of wall time\n", length, shortest(run->speed).c_str(),
                fixed(run->wall, 3).c_str());
    std::printf("  presented %llu (of %d), dropped %llu, early %llu (lead max %s ms)\n",
                static_cast<unsigned long long>(figures.frames_presented), length * 60,
                static_cast<unsigned long long>(figures.frames_dropped),
                static_cast<unsigned long long>(figures.frames_early),
                fixed(figures.lead_max * 1e3, 2).c_str());
    std::printf("  lateness: mean %s ms, p50 %s ms, p99 %s ms, max %s ms; decoders started %llu\n",
                fixed(figures.lateness_mean * 1e3, 2).c_str(), fixed(figures.lateness_p50 * 1e3, 2).c_str(),
                fixed(figures.lateness_p99 * 1e3, 2).c_str(), fixed(figures.lateness_max * 1e3, 2).c_str(),
                static_cast<unsigned long long>(figures.decoders_started));
    std::printf("  position 1 s before the end: %s ms from the wall clock's\n",
                fixed(run->drift * 1e3, 1).c_str());
    std::printf(
        "  CPU per media second: player and its FFmpeg %s s (the player's own %s s);"
        " ratio to FFmpeg alone into null %s, into a pipe at the real pace %s\n",
        fixed(run->cpu / media, 3).c_str(), fixed(run->self_cpu / media, 3).c_str(),
        fixed(run->cpu / bare_cpu, 2).c_str(), fixed(run->cpu / piped_cpu, 2).c_str());
    std::printf("  page faults of the player per media second: %s\n",
                fixed(double(run->faults) / media, 0).c_str());
  }
  std::printf("FFmpeg alone: into null %s s CPU per media second, into a pipe at the real pace %s s\n",
              fixed(bare_cpu / length, 3).c_str(), fixed(piped_cpu / length, 3).c_str());
  if (mpv_cpu)
    std::printf("mpv --vo=null --ao=null: %s s CPU per media second; the player at 1x %s times that\n",
                fixed(*mpv_cpu / length, 3).c_str(), fixed(normal.cpu / *mpv_cpu, 2).c_str());
  else
    std::printf("mpv: not installed, not compared\n");

  // At four times the speed: how far the picture on show is behind the clock.
  const Lag fast = play_fast(real, real_length, 4);
  std::printf(
      "played the 8 Mb/s file at 4x for %s s of wall time: %d pictures shown, lag behind the clock %s\n",
      fixed(fast.wall, 1).c_str(), fast.shown, p50_p90(fast.lags).c_str());
  std::printf("  frames dropped %llu, decoders started %llu\n",
              static_cast<unsigned long long>(fast.figures.frames_dropped),
              static_cast<unsigned long long>(fast.figures.decoders_started));
  std::fflush(stdout);

  std::mt19937 random(7);
  std::uniform_int_distribution<int> frame_number(60, real_length * 60 - 61);
  {
    // Paused seeks, from the call to the frame on show, each beside a new
    // FFmpeg started on the same frame as the player's decoder would be.
    BenchPlayer player(real, real_length);
    std::vector<double> waits;
    std::vector<double> fresh;
    constexpr int SEEKS = 50;
    const auto decoders_before = player.state->counters.figures().decoders_started;
    for (int seek = 0; seek < SEEKS; ++seek) {
      const double target = frame_number(random) / 60.0;
      waits.push_back(player.seek_to_shown(target));
      fresh.push_back(fresh_ffmpeg_to_frame(real, wq::snap_to_frame(*player.state, target).time));
    }
    std::printf("%d paused seeks to random frames of the 8 Mb/s file, seek to shown: %s\n", SEEKS,
                p50_p90(waits).c_str());
    std::printf(
        "  a new FFmpeg to the same frames: %s; decoders put to work %llu\n", p50_p90(fresh).c_str(),
        static_cast<unsigned long long>(player.state->counters.figures().decoders_started - decoders_before));
    std::fflush(stdout);
  }
  {
    // Paused steps through a moment, from the call to the frame on show.
    BenchPlayer player(real, real_length);
    player.seek_to_shown(real_length / 2.0);
    constexpr int STEPS = 100;
    for (const int frames : {1, -1}) {
      std::vector<double> waits;
      const auto decoders_before = player.state->counters.figures().decoders_started;
      for (int step = 0; step < STEPS; ++step) waits.push_back(player.step_to_shown(frames));
      std::printf("%d paused steps %s on the 8 Mb/s file, step to shown: %s; decoders put to work %llu\n",
                  STEPS, frames > 0 ? "forward" : "back", p50_p90(waits).c_str(),
                  static_cast<unsigned long long>(player.state->counters.figures().decoders_started -
                                                  decoders_before));
      std::fflush(stdout);
    }
  }

  BenchPlayer player(file, length);
  const auto& state = player.state;
  // A preview served from the queue.
  wq::preview_frame(*state, length / 2.0);
  for (int look = 0; look < 200; ++look) {
    {
      std::lock_guard lock(state->preview_lock);
      if (state->preview && !state->preview->queue.empty() &&
          state->preview->queue.back()->time >= state->preview->target - 1e-6)
        break;
    }
    std::this_thread::sleep_for(5ms);
  }
  const auto preview_begun = Clock::now();
  const auto picture = wq::preview_frame(*state, length / 2.0 + 0.25);
  const double preview_wait = seconds(Clock::now() - preview_begun);
  std::printf("preview from the queue: %s ms (%s)\n", fixed(preview_wait * 1e3, 3).c_str(),
              picture ? "served" : "nothing");
  std::printf("load average at the end %s\n", load_average().c_str());
  return 0;
}
