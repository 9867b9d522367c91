// The real worker programs on a tiny model built by the test (see
// testing/make_tiny_model.py): its joiner always prefers the word "wren" with
// a duration of 4 frames, so each window's transcript is that word every
// 0.32 s from the window's first sample. Word times therefore show where
// every window began and ended in the media.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "core/process/child_process.h"
#include "core/process/run_tool.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr double WORD_EVERY = 0.32;

// What a finished worker left behind: its exit status, its standard output parsed as one JSON
// value per line, and its standard error as text.
struct WorkerRun {
  ExitStatus status;
  std::vector<json> lines;
  std::string errors;

  // The reason for a failure is expected last, after anything else printed on standard error.
  // Empty lines are passed over; with no other line the result is empty.
  std::string last_error_line() const {
    std::istringstream stream(errors);
    std::string line, last;
    while (std::getline(stream, line))
      if (!line.empty()) last = line;
    return last;
  }
};

// Takes the descriptor over and reads until the other side has closed the pipe. An interrupted
// read is tried again; another error ends the reading with the text so far.
std::string read_all(UniqueFd fd) {
  std::string text;
  char buffer[8192];
  for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Runs a worker as the application does: all three streams are pipes and
// standard input stays open, unwritten, until the output has ended.
WorkerRun run_worker(const fs::path& program, const std::vector<std::string>& arguments) {
  auto command = tool_command(program);
  command.args(arguments).stdin_to(Stdio::pipe).stdout_to(Stdio::pipe).stderr_to(Stdio::pipe);
  auto spawned = spawn_child(command);
  EXPECT_TRUE(spawned) << spawned.error().text();
  // EXPECT_TRUE has noted the failure but doesn't leave the function, and the pipes below exist
  // only after a successful start.
  if (!spawned) return {};
  // Standard error is read on a thread of its own. Read after standard output instead, it could
  // fill its pipe and block the worker, and both sides would wait for each other.
  auto errors = std::async(std::launch::async, read_all, std::move(*spawned->stderr_pipe));
  const std::string output = read_all(std::move(*spawned->stdout_pipe));
  // Closed only now that the output has ended: with --exit-on-stdin-close, an earlier close would
  // make the worker quit with code 3 in the middle of its work.
  spawned->stdin_pipe->reset();
  WorkerRun run;
  run.status = spawned->process.wait().value();
  run.errors = errors.get();
  std::istringstream stream(output);
  // Parsing throws on a line that isn't JSON, so stray text on standard output fails the test too.
  for (std::string line; std::getline(stream, line);) run.lines.push_back(json::parse(line));
  return run;
}

// Runs a tool the tests need and fails with its standard error if it doesn't succeed. The command
// must not be empty. A failed assertion leaves this function alone; the caller carries on.
void make(const std::vector<std::string>& command) {
  ToolCommand tool = tool_command(command.front());
  tool.args(std::vector<std::string>(command.begin() + 1, command.end()));
  auto run = run_tool(std::move(tool));
  ASSERT_TRUE(run && run->success()) << command.front() << ": "
                                     << (run ? run->stderr_text : run.error().text());
}

// The models and the media take long to make, so they are built once and shared by the tests. A
// test that needs a broken model damages a copy in its own folder.
class WorkerEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::TempDir();
    make({"/usr/bin/python3", WRENQUILL_TINY_MODEL_SCRIPT, model().string()});
    make({"/usr/bin/python3", WRENQUILL_TINY_MODEL_SCRIPT, silent_model().string(), "--silent"});
    // 20 s of speech with pauses, under a moving picture: the worker must
    // take the sound alone.
    make(
        {"espeak-ng", "-w", (*folder_ / "speech.wav").string(),
         "The quick brown fox jumps over the lazy dog. Streams of words fill the library, one recording at a "
         "time. Every word keeps its timing, so a search can find the moment it was said, and play it "
         "back."});
    // The speech is padded with endless silence and then both streams are cut at 20 s, so the
    // media has that length however long the spoken text turns out. The tests count on the 20.
    make({"ffmpeg",
          "-hide_banner",
          "-nostdin",
          "-loglevel",
          "error",
          "-f",
          "lavfi",
          "-i",
          "testsrc=size=160x120:rate=10",
          "-i",
          (*folder_ / "speech.wav").string(),
          "-filter_complex",
          "[1:a]apad[a]",
          "-map",
          "0:v",
          "-map",
          "[a]",
          "-t",
          "20",
          "-c:v",
          "libx264",
          "-c:a",
          "aac",
          media().string()});
  }
  static void TearDownTestSuite() { delete folder_; }

  // These paths are valid only after SetUpTestSuite has made the folder. The space and the
  // brackets in the names below also show that paths reach the programs whole.
  static fs::path model() { return *folder_ / "model"; }
  static fs::path silent_model() { return *folder_ / "silent model"; }
  static fs::path media() { return *folder_ / "talk [5].mp4"; }

  static std::vector<std::string> arguments(std::vector<std::string> extra) {
    // The model's path has to stay at index 1, where a test replaces it. The extra arguments go
    // before the media path, which comes last.
    std::vector<std::string> all = {
        "--model", model().string(), "--provider", "cpu", "--exit-on-stdin-close", "--ffmpeg", "ffmpeg"};
    all.insert(all.end(), extra.begin(), extra.end());
    all.push_back(media().string());
    return all;
  }

  // Every line's words are the model's word every 0.32 s from where the
  // line's window began (the previous line's end, or `start`) up to its
  // end: nothing lost, nothing repeated, and each time in media seconds.
  static void expect_joined_windows(const WorkerRun& run, double start, double end) {
    ASSERT_EQ(run.status.code, 0) << run.errors;
    ASSERT_FALSE(run.lines.empty());
    double window_start = start;
    for (const auto& line : run.lines) {
      const double window_end = line.at("end").get<double>();
      // Also rules out empty windows and an end that goes backwards.
      ASSERT_GT(window_end, window_start);
      const auto& words = line.at("words");
      ASSERT_FALSE(words.empty());
      for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].at("text"), "wren");
        const double expected = window_start + WORD_EVERY * static_cast<double>(i);
        // Both the window's start and the word's time are rounded to milliseconds, so they may be
        // apart by 1 ms through rounding alone.
        EXPECT_NEAR(words[i].at("start").get<double>(), expected, 0.0015) << line.dump();
        // A word running past its window is cut off there: in a window from 0 to 6.1, word 19
        // starts at 6.08 and ends at 6.1, not at 6.4.
        EXPECT_NEAR(words[i].at("end").get<double>(), std::min(expected + WORD_EVERY, window_end), 0.0015);
      }
      // The last word is the last that starts within the window.
      EXPECT_GT(words.back().at("start").get<double>() + WORD_EVERY + 0.09, window_end) << line.dump();
      // The next line's words are measured from here, so a gap or an overlap between windows would
      // show as shifted times.
      window_start = window_end;
    }
    // The decoded sound may end slightly off the asked time, hence a wider margin than for words.
    EXPECT_NEAR(window_start, end, 0.02);
  }

  static testing::TempDir* folder_;
};

testing::TempDir* WorkerEndToEndTest::folder_ = nullptr;

TEST_F(WorkerEndToEndTest, PrintsTheWordAtItsTimesInWindowsThatJoin) {
  // With 6 s windows the cuts fall 5.4 to 6.6 s apart, so 20 s make four windows. A batch of 3
  // thus leaves one window over, which must still be printed at the end.
  for (const char* batch : {"1", "3"}) {
    SCOPED_TRACE(std::string("batch ") + batch);
    const auto run = run_worker(WRENQUILL_WORKER_PROGRAM, arguments({"--batch", batch, "--window", "6"}));
    expect_joined_windows(run, 0, 20);
    EXPECT_GE(run.lines.size(), 3u);
  }
  // The usual half-minute windows: the 20 s are one window.
  const auto run = run_worker(WRENQUILL_WORKER_PROGRAM, arguments({}));
  expect_joined_windows(run, 0, 20);
  EXPECT_EQ(run.lines.size(), 1u);
}

TEST_F(WorkerEndToEndTest, HearingNoSpeechPrintsEveryWindowWithoutWords) {
  auto all = arguments({"--window", "6", "--batch", "2"});
  // Replaces the value after --model, see arguments().
  all[1] = silent_model().string();
  const auto run = run_worker(WRENQUILL_WORKER_PROGRAM, all);
  ASSERT_EQ(run.status.code, 0) << run.errors;
  ASSERT_GE(run.lines.size(), 3u);
  double previous_end = 0;
  for (const auto& line : run.lines) {
    // A window without words still gets its line, so the progress in "end" goes on through
    // silence.
    EXPECT_EQ(line.at("words"), json::array());
    EXPECT_GT(line.at("end").get<double>(), previous_end);
    previous_end = line.at("end").get<double>();
  }
  EXPECT_NEAR(previous_end, 20, 0.02);
}

TEST_F(WorkerEndToEndTest, HonoursStartAndEnd) {
  // The CUDA program is the same code; on a machine without a card it runs
  // on the processor when asked to.
  for (const fs::path program : {WRENQUILL_WORKER_PROGRAM, WRENQUILL_WORKER_CUDA_PROGRAM}) {
    SCOPED_TRACE(program.filename().string());
    // The first word is expected at 4.5, not 0: times count from the start of the media, not of
    // the range.
    auto run = run_worker(program, arguments({"--start", "4.500", "--end", "13.250", "--window", "4"}));
    expect_joined_windows(run, 4.5, 13.25);
    // Without --end the work goes on to the end of the media at 20 s.
    run = run_worker(program, arguments({"--start", "15.000", "--window", "4"}));
    expect_joined_windows(run, 15, 20);
  }
  // No sound in the range: one line without words says the work is done.
  for (auto [start, end, done] : {std::tuple{"25.000", "", 25.0}, std::tuple{"8.000", "8.000", 8.0}}) {
    // The first range starts past the 20 s of media; the second ends where it starts. The one
    // line's end is then the later of start and end: 25 and 8.
    std::vector<std::string> range = {"--start", start};
    if (*end) range.insert(range.end(), {"--end", end});
    auto run = run_worker(WRENQUILL_WORKER_PROGRAM, arguments(range));
    ASSERT_EQ(run.status.code, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 1u);
    // Compares the whole object, so a further member would fail as well.
    EXPECT_EQ(run.lines[0], (json{{"words", json::array()}, {"end", done}}));
  }
}

// In each case the worker must exit with a code other than 0, print nothing on standard output and
// give the reason as the last line of standard error.
TEST_F(WorkerEndToEndTest, FailsWithOneLineSayingWhy) {
  testing::TempDir temp;
  const fs::path incomplete = temp / "incomplete";
  fs::copy(model(), incomplete);
  fs::remove(incomplete / "tokens.txt");
  const fs::path damaged = temp / "damaged";
  fs::copy(model(), damaged);
  std::string damaged_file;
  for (const auto& entry : fs::directory_iterator(damaged))
    if (entry.path().filename().string().starts_with("encoder")) {
      testing::write_file(entry.path(), "not a model");
      damaged_file = entry.path().filename().string();
    }
  // Kept in a variable of its own because the case below holds just a pointer into it.
  const std::string damaged_reason =
      "The speech engine refused the model in " + home_relative(damaged.string()) + ": " + damaged_file +
      " couldn't be read.";
  // The list names media that can be read, so following it would succeed; the expected failure
  // shows that it isn't followed.
  testing::write_file(temp / "list.txt", "ffconcat version 1.0\nfile '" + media().string() + "'\n");
  make({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
        "testsrc=size=160x120:rate=10", "-t", "1", "-c:v", "libx264", (temp / "silent film.mp4").string()});

  // The reason is a part of the expected line, without paths or wording from elsewhere. The CUDA
  // and command line cases name no FFmpeg, as they must fail before it is started.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {"model folder missing",
       {"--model", (temp / "none").string(), "--ffmpeg", "ffmpeg", media().string()},
       "The speech model folder"},
      {"model file missing",
       {"--model", incomplete.string(), "--ffmpeg", "ffmpeg", media().string()},
       "is incomplete: tokens.txt is missing."},
      // In our words, not the engine's, naming the file.
      {"model file damaged",
       {"--model", damaged.string(), "--ffmpeg", "ffmpeg", media().string()},
       damaged_reason.c_str()},
      {"media missing",
       {"--model", model().string(), "--ffmpeg", "ffmpeg", (temp / "gone.mp4").string()},
       "FFmpeg couldn't read the media (exit code 1): "},
      {"a list of other files is not read",
       {"--model", model().string(), "--ffmpeg", "ffmpeg", (temp / "list.txt").string()},
       "FFmpeg couldn't read the media (exit code 1): "},
      {"no sound",
       {"--model", model().string(), "--ffmpeg", "ffmpeg", (temp / "silent film.mp4").string()},
       "The media has no sound to transcribe."},
      {"the card asked for without a CUDA build of ONNX Runtime",
       {"--model", model().string(), "--provider", "cuda", media().string()},
       "has no CUDA provider."},
      {"FFmpeg missing",
       {"--model", model().string(), "--ffmpeg", (temp / "no-ffmpeg").string(), media().string()},
       "start "},
      {"faulty command line",
       {"--model", model().string(), "--batch", "x", media().string()},
       "--batch needs"},
  };
  for (const auto& c : cases) {
    const auto run = run_worker(WRENQUILL_WORKER_PROGRAM, c.arguments);
    EXPECT_NE(run.status.code, 0) << c.name;
    EXPECT_TRUE(run.lines.empty()) << c.name;
    EXPECT_THAT(run.last_error_line(), ::testing::HasSubstr(c.reason)) << c.name << ": " << run.errors;
    // Guards against a full stop put after a message that already has one.
    EXPECT_FALSE(run.last_error_line().ends_with("..")) << c.name << ": " << run.errors;
  }
}

// A worker kept waiting by a stand-in FFmpeg that never answers.
struct WaitingWorker {
  SpawnedTool spawned;
  // The script's process id, which stays valid for the sleep because exec replaces the program
  // within the same process.
  pid_t ffmpeg = 0;
};

// Gives the worker once its FFmpeg has started, or nothing when the worker can't be started or the
// process id doesn't appear in time. The worker loads its model before it starts FFmpeg, so by
// then the engine's libraries are in use.
std::optional<WaitingWorker> start_waiting_worker(const fs::path& program, std::vector<std::string> arguments,
                                                  const testing::TempDir& temp,
                                                  std::optional<fs::path> library_path = {}) {
  const fs::path pid_file = temp / "ffmpeg.pid";
  // A caller may use the same folder twice; a file left from the first worker would end the wait
  // at once with the wrong process id.
  fs::remove(pid_file);
  // The id is written under another name and then moved into place, so a file that exists is also
  // complete. The sleep gives no sound and keeps the worker waiting.
  testing::write_file(temp / "ffmpeg",
                      "#!/bin/sh\necho $$ > '" + pid_file.string() + ".part'\nmv '" + pid_file.string() +
                          ".part' '" + pid_file.string() + "'\nexec sleep 600\n",
                      true);
  auto command = tool_command(program);
  // The arguments may already hold an --ffmpeg; this counts on the later one being used.
  command.args(arguments).args({"--ffmpeg", (temp / "ffmpeg").string()});
  if (library_path) command.env("LD_LIBRARY_PATH", library_path->string());
  command.stdin_to(Stdio::pipe).stdout_to(Stdio::pipe).stderr_to(Stdio::pipe);
  auto spawned = spawn_child(command);
  if (!spawned) return std::nullopt;
  // Looks up to 200 times, 50 ms apart: about 10 s.
  for (int i = 0; i < 200 && !fs::exists(pid_file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!fs::exists(pid_file)) return std::nullopt;
  return WaitingWorker{.spawned = std::move(*spawned), .ffmpeg = std::stoi(testing::read_file(pid_file))};
}

// Waits up to about 5 s (100 times 50 ms), since a process killed along with its parent takes a
// moment to disappear.
bool process_gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    // Signal 0 is not delivered; the call just tells whether the process can be signalled.
    if (::kill(pid, 0) != 0) return true;
    // A dead process keeps its id until it is reaped. Its state follows the name in brackets, as
    // in "(sleep) Z 1", and counts as gone here.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (text.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(WorkerEndToEndTest, QuitsWhenStandardInputCloses) {
  testing::TempDir temp;
  auto worker = start_waiting_worker(WRENQUILL_WORKER_PROGRAM, arguments({}), temp);
  ASSERT_TRUE(worker);
  auto errors = std::async(std::launch::async, read_all, std::move(*worker->spawned.stderr_pipe));

  // The worker's read of standard input now returns 0, which ends it although its main thread is
  // still waiting for FFmpeg.
  worker->spawned.stdin_pipe->reset();
  EXPECT_EQ(read_all(std::move(*worker->spawned.stdout_pipe)), "");
  const auto status = worker->spawned.process.wait();
  // The status is read below, so a failed wait has to stop the test here.
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 3);
  EXPECT_THAT(errors.get(), ::testing::HasSubstr("Standard input was closed"));
  EXPECT_TRUE(process_gone(worker->ffmpeg)) << "the worker's FFmpeg outlived it";
}

// The GPU add-on's CUDA build of ONNX Runtime is put first on the library
// search path: the CUDA worker loads it in place of the copy beside it, the
// processor worker keeps its own.
TEST_F(WorkerEndToEndTest, OnlyTheCudaWorkerTakesOnnxRuntimeFromTheLibraryPath) {
  const fs::path beside = fs::path(WRENQUILL_WORKER_PROGRAM).parent_path() / "libonnxruntime.so";
  testing::TempDir temp;
  fs::create_directories(temp / "gpu" / "lib");
  // An exact copy, so the two behave alike and only the path tells which one was loaded.
  fs::copy_file(beside, temp / "gpu" / "lib" / "libonnxruntime.so");
  struct Case {
    const char* program;
    // Links are resolved because /proc lists a mapped file under its real path.
    fs::path loaded;
  } cases[] = {{WRENQUILL_WORKER_PROGRAM, fs::canonical(beside)},
               {WRENQUILL_WORKER_CUDA_PROGRAM, fs::canonical(temp / "gpu" / "lib" / "libonnxruntime.so")}};
  for (const auto& c : cases) {
    // When this returns, the library has been loaded, so the maps read next already list it.
    auto worker = start_waiting_worker(c.program, arguments({}), temp, temp / "gpu" / "lib");
    ASSERT_TRUE(worker);
    std::ifstream maps("/proc/" + std::to_string(worker->spawned.process.pid()) + "/maps");
    // One library is mapped in several pieces, each with a line of its own; the set reduces them
    // to one path. A second copy loaded beside it would add another and fail the comparison.
    std::set<std::string> runtimes;
    // The fields before the path hold no slash, so the path starts at the first one.
    for (std::string line; std::getline(maps, line);)
      if (line.ends_with("/libonnxruntime.so")) runtimes.insert(line.substr(line.find('/')));
    EXPECT_EQ(runtimes, std::set<std::string>{c.loaded.string()}) << c.program;
    worker->spawned.stdin_pipe->reset();
    EXPECT_TRUE(worker->spawned.process.wait());
  }
}

}  // namespace
}  // namespace wq
