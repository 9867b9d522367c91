/*
 * Drives run_worker_stretch with shell scripts in the worker's place and a library that holds one
 * VOD. A test adds a stretch, runs a script that prints chosen JSON lines and ends in a chosen
 * way, then checks the stored segments, the reached mark, the reported progress or the error. The
 * stop tests set stop_ from a second thread, which follows the run through progress_ under mutex_.
 * Several tests also check that no child process stays registered after the run.
 */
#include "core/transcription/pipeline.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/process/child_registry.h"
#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"
#include "core/transcription/testing/scripted_worker.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::RowLibrary;

using testing::ScriptedWorker;

std::string print(const std::vector<std::string>& lines) {
  return testing::print_lines(lines);
}

// Times are compared exactly, so the expected ones are values that stay exact when the offset is
// added, such as 257.5 + 590 = 847.5.
struct Segment {
  double start, end;
  std::string text;
  bool operator==(const Segment&) const = default;
};

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() { vod_ = library_.add_vod("1", 3600.0); }

  // Without an end the stretch is open, and without reached the run begins at its start.
  int64_t add_stretch(double start, std::optional<double> end, std::optional<double> reached = std::nullopt) {
    library_.exec(
        "INSERT INTO stretches (vod_id, start, end, status, reached) VALUES (?1, ?2, ?3, 'ready', ?4)", vod_,
        start, end, reached);
    return library_.last_id();
  }
  // The row names no stretch, yet a run still replaces it when it lies in the range being stored.
  void add_segment(double start, double end, const std::string& text) {
    library_.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?3, ?4, '[]')",
                  vod_, start, end, text);
  }
  std::vector<Segment> segments() {
    std::vector<Segment> found;
    auto statement = library_.conn().prepare("SELECT start, end, text FROM segments ORDER BY start, id");
    while (statement->step().value())
      found.push_back({statement->column_double(0), statement->column_double(1), statement->column_text(2)});
    return found;
  }
  std::optional<double> reached(int64_t stretch) {
    return get_stretch(library_.db(), stretch).value()->reached;
  }

  Result<uint64_t> run(const ScriptedWorker& worker, int64_t stretch,
                       MediaInput media = {"/media/1.m4a", 0}) {
    // The VOD is read again for each run, so a duration changed by the test takes effect.
    const VodRecord vod = *get_vod(library_.db(), vod_).value();
    return run_worker_stretch(library_.db(), vod, stretch, worker.setup(), "/usr/bin/ffmpeg", media, stop_,
                              [&](VodStatus status, double progress) {
                                std::lock_guard lock(mutex_);
                                EXPECT_EQ(status, VodStatus::transcribing);
                                progress_.push_back(progress);
                              });
  }

  RowLibrary library_;
  int64_t vod_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<double> progress_;
};

TEST_F(PipelineTest, StoresBatchesOfAResumedSectionInVodTime) {
  // Stretch [600, 1200) resumed at 845.25 on a section file that begins at 590.
  const int64_t stretch = add_stretch(600, 1200.0, 845.25);
  // One segment lies before the resume point, one in the range that is transcribed again and one
  // past the stretch's end. Only the middle one may go, which makes the total 1.
  add_segment(700, 705, "kept from before");
  add_segment(850, 852, "replaced");
  add_segment(1300, 1302, "after the stretch");
  // The second line has no "end", so it is no batch and its word is ignored. The unknown key in
  // the third does no harm.
  ScriptedWorker worker(print({
      R"({"words":[{"start":256,"end":256.5,"text":"One"},{"start":256.6,"end":257,"text":"two"},)"
      R"({"start":257.1,"end":257.5,"text":"three."},{"start":260,"end":260.5,"text":"Four"}],"end":270})",
      R"({"words":[{"start":300,"end":300.5,"text":"lost"}]})",
      R"({"words":[{"start":260.6,"end":261,"text":"five"}],"end":300,"extra":1})",
  }));
  auto total = run(worker, stretch, {"/media/1.section.m4a", 590});
  ASSERT_TRUE(total) << total.error().text();
  EXPECT_EQ(*total, 1u);
  // The worker gets times in the file's own time: 845.25 - 590 = 255.25 and 1200 - 590 = 610.
  EXPECT_EQ(worker.arguments(),
            (std::vector<std::string>{"--model", "/models/m", "--provider", "cpu", "--batch", "2",
                                      "--exit-on-stdin-close", "--ffmpeg", "/usr/bin/ffmpeg", "--start",
                                      "255.250", "--end", "610.000", "/media/1.section.m4a"}));
  // "Four" is unfinished when the first batch ends, so it waits and joins "five" from the next
  // batch in one line.
  EXPECT_EQ(segments(), (std::vector<Segment>{{700, 705, "kept from before"},
                                              {846, 847.5, "One two three."},
                                              {850, 851, "Four five"},
                                              {1300, 1302, "after the stretch"}}));
  EXPECT_EQ(reached(stretch), 1200.0);
  // The stretch is 600 seconds long. The resume point gives 845.25 - 600 = 245.25, and the batch
  // ends 270 and 300 become 860 and 890 in VOD time, so 260 and 290.
  EXPECT_EQ(progress_, (std::vector<double>{245.25 / 600, 260.0 / 600, 290.0 / 600}));
  EXPECT_EQ(get_stretch(library_.db(), stretch).value()->status, VodStatus::transcribing);
  EXPECT_TRUE(child_registry().pids().empty());
}

// With neither an end nor a duration there is no span, so progress stays 0. The final store has no
// upper bound and removes the old segment at 500; reached becomes the larger of the batch end 10
// and the last line's end 2.
TEST_F(PipelineTest, AnOpenStretchOfAVodWithoutLengthEndsAtItsLastLine) {
  library_.exec("UPDATE vods SET duration = NULL");
  const int64_t stretch = add_stretch(0, std::nullopt);
  add_segment(500, 501, "beyond the words");
  ScriptedWorker worker(print({R"({"words":[{"start":1,"end":2,"text":"still"}],"end":10})"}));
  ASSERT_TRUE(run(worker, stretch));
  EXPECT_EQ(segments(), (std::vector<Segment>{{1, 2, "still"}}));
  EXPECT_EQ(reached(stretch), 10.0);
  EXPECT_EQ(progress_, (std::vector<double>{0, 0}));
  EXPECT_EQ(worker.arguments().size(), 12u);  // no --end
}

// The finished sentence is stored, but "pending" is not: unfinished words are stored only at a
// good end or on a stop. The bodies ending in sleep 30 need the worker killed, since it would not
// exit by itself in time. The huge line has 9000000 bytes against the limit of 8 * 1024 * 1024 =
// 8388608.
TEST_F(PipelineTest, FailuresKeepStoredBatchesAndLeaveNoProcess) {
  const std::string batch =
      R"({"words":[{"start":1,"end":2,"text":"One"},{"start":2,"end":3,"text":"two"},)"
      R"({"start":3,"end":4,"text":"kept."},{"start":5,"end":6,"text":"pending"}],"end":10})";
  const struct {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"exit code without a word", print({batch}) + "exit 3", "worker exited with exit code: 3"},
      {"exit code with its reason",
       print({batch}) +
           "printf 'loading\\n\\nfirst\\nsecond\\nthe model folder is missing\\n\\n' >&2; exit 1",
       "first\nsecond\nthe model folder is missing"},
      {"death by a signal", print({batch}) + "kill -SEGV $$", "worker was killed by signal SIGSEGV"},
      {"garbage", print({batch, "Traceback (most recent call last):"}), "unreadable worker output: "},
      {"an empty line", print({batch, ""}) + "sleep 30", "unreadable worker output: "},
      {"a key twice", print({batch, R"({"words":[],"words":[],"end":20})"}), "unreadable worker output: "},
      {"a huge line", print({batch}) + "head -c 9000000 /dev/zero | tr '\\0' x; sleep 30",
       "unreadable worker output: a line longer than 8388608 bytes"},
  };
  for (const auto& c : cases) {
    // The cases share one VOD, so the segments of the case before must go first.
    library_.exec("DELETE FROM segments");
    const int64_t stretch = add_stretch(0, 100.0);
    ScriptedWorker worker(c.body);
    auto total = run(worker, stretch);
    ASSERT_FALSE(total) << c.name;
    EXPECT_EQ(total.error().text().substr(0, c.error.size()), c.error) << c.name;
    EXPECT_EQ(segments(), (std::vector<Segment>{{1, 4, "One two kept."}})) << c.name;
    EXPECT_EQ(reached(stretch), 5.0) << c.name;  // the pending word is where a new run begins
    EXPECT_TRUE(child_registry().pids().empty()) << c.name;
  }
}

// Neither body yields a batch, as words without an "end" do not count. The run must fail before
// its final store, which would otherwise replace the whole range and delete the earlier
// transcript.
TEST_F(PipelineTest, AWorkerThatReportsNoBatchHasFailed) {
  add_segment(10, 12, "earlier transcript");
  for (const std::string& body :
       {std::string("exit 0"), print({R"({"words":[{"start":1,"end":2,"text":"a"}]})"})}) {
    const int64_t stretch = add_stretch(0, 100.0);
    auto total = run(ScriptedWorker(body), stretch);
    ASSERT_FALSE(total) << body;
    EXPECT_EQ(total.error().text(), "The transcription worker ended without reporting any work.");
    EXPECT_EQ(segments(), (std::vector<Segment>{{10, 12, "earlier transcript"}}));
    EXPECT_EQ(reached(stretch), std::nullopt);
  }
  EXPECT_EQ(run(ScriptedWorker("exit 0"), 999).error().text(), "That request is gone.");
  auto missing =
      run_worker_stretch(library_.db(), *get_vod(library_.db(), vod_).value(), add_stretch(0, 1.0),
                         {"/nowhere/worker", "m", {}, "cpu", 1}, "ffmpeg", {"/m.m4a", 0}, stop_, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text().rfind("start /nowhere/worker: ", 0), 0u) << missing.error().text();
}

TEST_F(PipelineTest, AStopKillsTheWorkerTreeAndKeepsThePendingLine) {
  const int64_t stretch = add_stretch(0, 100.0);
  ScriptedWorker worker(
      print({R"({"words":[{"start":1,"end":2,"text":"Done"},{"start":2,"end":3,"text":"and"},)"
             R"({"start":3,"end":4,"text":"stored."},{"start":5,"end":6,"text":"half"}],"end":8})"}) +
      "sleep 300 &\necho $! > \"$(dirname \"$0\")/helper\"\nwait");
  std::thread stopper([&] {
    // The first report comes at the start and the second after the batch is stored, so two entries
    // mean the finished line is in the database.
    testing::eventually([&] {
      std::lock_guard lock(mutex_);
      return progress_.size() == 2;
    });
    // The shell creates the file before it writes the number into it.
    testing::eventually([&] {
      return fs::exists(worker.file("helper")) && testing::read_file(worker.file("helper")).ends_with('\n');
    });
    stop_ = true;
  });
  auto total = run(worker, stretch);
  // Joined before the first ASSERT, because a failed one returns at once and destroying a thread
  // that is still joinable ends the program.
  stopper.join();
  ASSERT_FALSE(total);
  EXPECT_TRUE(total.error().is_canceled());
  EXPECT_EQ(segments(), (std::vector<Segment>{{1, 4, "Done and stored."}, {5, 6, "half"}}));
  // The batch left the mark at 5, where "half" begins. Storing that word on the stop moves the
  // mark to the batch end, so a resumed run does not transcribe it twice.
  EXPECT_EQ(reached(stretch), 8.0);
  const pid_t helper = std::stoi(testing::read_file(worker.file("helper")));
  EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(helper); }));
  EXPECT_TRUE(child_registry().pids().empty());
}

// Closing standard output ends the read loop while the process sleeps on. The run then polls for
// the exit and kills the worker once two seconds have passed since it saw the stop. A batch
// without words still moves reached to its end.
TEST_F(PipelineTest, AWorkerHungAfterItsOutputIsKilledOnStop) {
  const int64_t stretch = add_stretch(0, 100.0);
  ScriptedWorker worker(print({R"({"end":8})"}) + "exec >&-\nsleep 300");
  std::thread stopper([&] {
    testing::eventually([&] {
      std::lock_guard lock(mutex_);
      return progress_.size() == 2;
    });
    stop_ = true;
  });
  auto total = run(worker, stretch);
  stopper.join();
  ASSERT_FALSE(total);
  EXPECT_TRUE(total.error().is_canceled());
  EXPECT_EQ(reached(stretch), 8.0);
  EXPECT_TRUE(child_registry().pids().empty());
}

// The empty entries at the end of the inherited PATH are dropped, and an unset variable gets just
// the two folders, with no stray colon.
TEST_F(PipelineTest, PathDirsGoInFrontOfTheSearchPaths) {
  const int64_t stretch = add_stretch(0, 10.0);
  testing::ScopedEnv path("PATH", "/usr/bin:/bin::");
  testing::ScopedEnv libraries("LD_LIBRARY_PATH", std::nullopt);
  ScriptedWorker worker("echo \"$PATH|$LD_LIBRARY_PATH|$(pwd)\" > \"$(dirname \"$0\")/env\"\n" +
                        print({R"({"end":10})"}));
  WorkerSetup setup = worker.setup();
  setup.path_dirs = {"/opt/lib", "/gpu/lib"};
  const VodRecord vod = *get_vod(library_.db(), vod_).value();
  ASSERT_TRUE(run_worker_stretch(library_.db(), vod, stretch, setup, "ffmpeg", {"/m.m4a", 0}, stop_, {}));
  EXPECT_EQ(testing::read_file(worker.file("env")), "/opt/lib:/gpu/lib:/usr/bin:/bin|/opt/lib:/gpu/lib|" +
                                                        worker.exe().parent_path().string() + "\n");
  // A colon separates entries, so this folder would be read as two; the run is refused before a
  // worker starts.
  setup.path_dirs = {"/odd:dir"};
  auto refused = run_worker_stretch(library_.db(), vod, stretch, setup, "ffmpeg", {"/m.m4a", 0}, stop_, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "/odd:dir can't go on PATH: it holds a colon");
}

}  // namespace
}  // namespace wq
