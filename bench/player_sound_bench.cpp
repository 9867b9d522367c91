// The player's sound against its picture, and what the sound side costs.
//
// 1. A/V: a video made at run time shows a white frame at every k + 0.5 s
//    and beeps (20 ms of 1 kHz) at the same instants. It is played through
//    SDL's disk driver, which writes every sample the player hands over to a
//    file. Each beep's onset in that file is mapped to the moment it was
//    handed to the device (through the log of the device's callbacks) and
//    compared with the moment the white frame was presented. Goals: every
//    |offset| ≤ 40 ms, drift ≤ 5 ms per minute.
// 2. CPU: the same length of sound alone through SDL's dummy driver; the CPU
//    of the threads "sound", "decode" and SDL's audio thread, and of the
//    FFmpeg children, per second played.
//   player_sound_bench [seconds, 60 by default] [work folder, a temporary one by default]
// With SHOW_OFFSETS=1 in the environment each beep's offset is printed too.
// 60 s take about 2.5 minutes.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/process/run_collected.h"
#include "core/process/tool_command.h"
#include "player/clock.h"
#include "player/recording_listener.h"
#include "player/sound_sdl.h"
#include "player/testing/logging_audio_host.h"
#include "player/testing/sound_player.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t RATE = 48000;

double seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

bool run_ffmpeg(std::vector<std::string> arguments) {
  wq::ToolCommand command = wq::tool_command("ffmpeg");
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error", "-y"}).args(arguments);
  auto run = wq::run_collected(std::move(command));
  if (!run || !run->status.success()) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", run ? run->err.c_str() : run.error().text().c_str());
    return false;
  }
  return true;
}

// Sources of the fixture: a white frame (30 fps) and a beep at every k + 0.5 s.
std::string flash_source(int length) {
  return "color=c=black:s=320x180:r=30:d=" + std::to_string(length) +
         ",geq=lum='if(eq(mod(N\\,30)\\,15)\\,235\\,16)':cb=128:cr=128";
}
std::string beep_source(int length) {
  return "aevalsrc='if(between(mod(t\\,1)\\,0.5\\,0.52)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:d=" +
         std::to_string(length);
}

// Frame indexes where a beep begins: a sample above a tenth of full scale
// after at least 0.2 s of quiet. `stride` samples per frame, the left one first.
std::vector<std::size_t> onsets(const std::vector<float>& samples, std::size_t stride) {
  std::vector<std::size_t> found;
  std::size_t quiet = RATE;
  for (std::size_t frame = 0; frame * stride < samples.size(); ++frame) {
    if (std::abs(samples[frame * stride]) > 0.1f) {
      if (quiet >= RATE / 5) found.push_back(frame);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return found;
}

// The moment frame `index` of the device's output was handed over.
std::optional<Clock::time_point> handed_at(const std::vector<wq::testing::BufferRecord>& log,
                                           std::size_t index) {
  std::size_t first = 0;
  for (const auto& record : log) {
    if (index < first + record.frames)
      return record.at + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(static_cast<double>(index - first) / RATE));
    first += record.frames;
  }
  return std::nullopt;
}

// Plays `plan` from 0 to its end on `host`; the player is gone when this
// returns. `measure` runs just before the player stops.
std::vector<wq::PlayerRecord> play_through(wq::Plan plan, std::shared_ptr<wq::AudioHost> host, int length,
                                           const std::function<void()>& measure = {}) {
  std::vector<wq::PlayerRecord> records;
  std::weak_ptr<wq::PlayerState> weak;
  {
    wq::testing::SoundPlayer player(std::move(plan), std::move(host));
    weak = player.state;
    if (!player.wait_for_sound()) std::fprintf(stderr, "no sound output\n");
    const auto played_from = Clock::now();
    wq::play(*player.state);
    if (!player.wait_for_end(std::chrono::seconds(length * 3 + 30)))
      std::fprintf(stderr, "the player never ended\n");
    std::printf("played in %.1f s of wall time\n", seconds(Clock::now() - played_from));
    if (measure) measure();
    records = player.recorder->records();
  }
  while (!weak.expired()) std::this_thread::sleep_for(5ms);
  return records;
}

// CPU seconds of this process's threads whose name starts with one of `names`.
double thread_cpu(const std::vector<std::string>& names) {
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "stat");
    std::string text;
    std::getline(in, text);
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = text.substr(open + 1, close - open - 1);
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& prefix) { return name.starts_with(prefix); }))
      continue;
    // Fields after the name: state is the 3rd of the line; utime and stime the 14th and 15th.
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
      const auto end = text.find(' ', at);
      fields.push_back(text.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (fields.size() < 13) continue;
    double utime = 0, stime = 0;
    std::from_chars(fields[11].data(), fields[11].data() + fields[11].size(), utime);
    std::from_chars(fields[12].data(), fields[12].data() + fields[12].size(), stime);
    total += (utime + stime) / tick;
  }
  return total;
}

double children_cpu() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int length = 60;
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), length);
  const std::filesystem::path work =
      argc > 2 ? std::filesystem::path(argv[2])
               : std::filesystem::temp_directory_path() / "wrenquill-player-sound-bench";
  std::filesystem::create_directories(work);
  const auto bench_start = Clock::now();

  const std::filesystem::path video = work / ("beeps-" + std::to_string(length) + ".mp4");
  const std::filesystem::path sound = work / ("beeps-" + std::to_string(length) + ".m4a");
  if (!std::filesystem::exists(video) || !std::filesystem::exists(sound)) {
    std::printf("making %d s of flashes and beeps in %s\n", length, work.c_str());
    std::fflush(stdout);
    if (!run_ffmpeg({"-f",          "lavfi",   "-i",      flash_source(length),
                     "-f",          "lavfi",   "-i",      beep_source(length),
                     "-c:v",        "libx264", "-preset", "veryfast",
                     "-pix_fmt",    "yuv420p", "-g",      "60",
                     "-c:a",        "aac",     "-b:a",    "128k",
                     video.string()}) ||
        !run_ffmpeg({"-i", video.string(), "-vn", "-c:a", "copy", sound.string()}))
      return 1;
  }

  // 1. A/V through the disk driver.
  const std::filesystem::path written = work / "device.raw";
  std::filesystem::remove(written);
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", written.c_str(), 1);
  auto logging = std::make_shared<wq::testing::LoggingAudioHost>(wq::sdl_audio_host());
  std::printf("playing %d s through SDL's disk driver\n", length);
  std::fflush(stdout);
  const auto records =
      play_through({wq::PlanPiece{.source = video, .length = static_cast<double>(length)}}, logging, length);
  const wq::OutputConfig running = logging->running();
  if (running.format != wq::SampleFormat::f32 || running.rate != RATE) {
    std::fprintf(stderr, "the disk device runs %u Hz in format %d, not 48000 Hz floats\n", running.rate,
                 static_cast<int>(running.format));
    return 1;
  }
  const auto beeps = onsets(wq::testing::read_float_file(written), running.channels);
  const auto log = logging->log().records();

  std::vector<std::pair<double, double>> offsets;  // beep time, offset in seconds (picture minus sound)
  for (const std::size_t onset : beeps) {
    const auto sound_at = handed_at(log, onset);
    if (!sound_at) continue;
    // The flash presented nearest this beep.
    std::optional<Clock::time_point> flash_at;
    for (const auto& record : records) {
      if (record.event != wq::PlayerEvent::frame || !record.shown) continue;
      const double shown = *record.shown;
      if (std::abs(shown - (std::floor(shown) + 0.5)) > 1e-6) continue;
      if (!flash_at || std::abs(seconds(record.at - *sound_at)) < std::abs(seconds(*flash_at - *sound_at)))
        flash_at = record.at;
    }
    if (flash_at) offsets.push_back({seconds(*sound_at - log.front().at), seconds(*flash_at - *sound_at)});
    if (flash_at && std::getenv("SHOW_OFFSETS"))
      std::printf("  %.3f %.1f\n", seconds(*sound_at - log.front().at), seconds(*flash_at - *sound_at) * 1e3);
  }
  if (offsets.size() < 2) {
    std::fprintf(stderr, "found %zu beeps with a flash\n", offsets.size());
    return 1;
  }
  double worst = 0, sum = 0, least = 1e9, most = -1e9;
  double mean_t = 0, mean_o = 0;
  for (const auto& [at, offset] : offsets) {
    worst = std::max(worst, std::abs(offset));
    sum += offset;
    least = std::min(least, offset);
    most = std::max(most, offset);
    mean_t += at;
    mean_o += offset;
  }
  mean_t /= offsets.size();
  mean_o /= offsets.size();
  double covariance = 0, variance = 0;
  for (const auto& [at, offset] : offsets) {
    covariance += (at - mean_t) * (offset - mean_o);
    variance += (at - mean_t) * (at - mean_t);
  }
  const double drift_per_minute = variance > 0 ? covariance / variance * 60 : 0;
  std::printf("beeps heard %zu, matched with their flash %zu (of %d)\n", beeps.size(), offsets.size(),
              length);
  std::printf(
      "offset picture - sound: mean %.1f ms, min %.1f ms, max %.1f ms, worst |offset| %.1f ms  (goal <= "
      "40)\n",
      sum / offsets.size() * 1e3, least * 1e3, most * 1e3, worst * 1e3);
  std::printf("drift: %.2f ms per minute  (goal <= 5)\n", drift_per_minute * 1e3);
  std::printf("device buffers: %zu, the first %u frames\n", log.size(), log.empty() ? 0 : log.front().frames);

  // 2. The sound side's CPU, sound alone, through the dummy driver.
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const double children_before = children_cpu();
  std::printf("playing %d s of sound alone through SDL's dummy driver\n", length);
  std::fflush(stdout);
  play_through(
      {wq::PlanPiece{.source = sound, .length = static_cast<double>(length)}}, wq::sdl_audio_host(), length,
      [&] {
        // Read before the threads end.
        const double sound_threads = thread_cpu({"sound", "decode", "SDLAudio"});
        const double all_threads = thread_cpu({""});
        std::printf("threads sound + decode + SDL's audio: %.4f CPU-s per played s; the whole process %.4f\n",
                    sound_threads / length, all_threads / length);
      });
  std::this_thread::sleep_for(500ms);  // the decoders are reaped
  std::printf("FFmpeg audio decoders and probes: %.4f CPU-s per played s\n",
              (children_cpu() - children_before) / length);
  std::printf("the bench took %.0f s\n", seconds(Clock::now() - bench_start));
  return 0;
}
