// The transcription threads over a real library, with the real FFmpeg, a
// local source file made at test time and a scripted stand-in for the
// worker program beside a stand-in program path.

#include "core/transcription/worker_loop.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/fetch/playable.h"
#include "core/fetch/testing/ytdlp_fixture.h"
#include "core/fetch/ytdlp_command.h"
#include "core/library_files/library_tidy.h"
#include "core/media/peaks.h"
#include "core/media/testing/media_fixtures.h"
#include "core/setup/model_catalogue.h"
#include "core/store/paths.h"
#include "core/testing/proc_scan.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "core/transcription/stretch_work.h"
#include "core/transcription/testing/scripted_worker.h"
#include "core/vods/stretch_requests.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/stretch_steps.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::RowLibrary;
using testing::ScriptedWorker;

// Files of exactly the catalogue's sizes, holding nothing (sparse).
void fake_model(const fs::path& folder, const SpeechModel& model) {
  fs::create_directories(folder);
  for (const ModelFile& file : model.files) {
    testing::write_file(folder / file.name, "");
    // resize_file needs a file that exists, so an empty one is written first; growing it to the
    // listed size fills it with zeros without storing gigabytes.
    fs::resize_file(folder / file.name, file.size);
  }
}

// Sound heard up to 2 s, with words at 0.5-1.0 and 1.1-1.5. Stored alone it leaves the line "hello
// there"; when LAST follows in the same run, that line grows to "hello there again" instead of a
// second one appearing.
const std::string BATCH =
    R"({"words":[{"start":0.5,"end":1.0,"text":"hello"},{"start":1.1,"end":1.5,"text":"there"}],"end":2})";
// Ends at 3, the full length of the test's source file, so BATCH and LAST together cover the whole
// VOD.
const std::string LAST = R"({"words":[{"start":2.2,"end":2.8,"text":"again"}],"end":3})";

class WorkerLoopTest : public ::testing::Test {
 protected:
  WorkerLoopTest() {
    // Set before anything else in the body, since the model folder is derived from it.
    root_ = library_.db().paths.root;
    fake_model(int8_model_dir(root_), cpu_speech_model());
    // A generated three-second tone. What is "heard" in it comes from the scripted worker, so the
    // sound only has to be decodable and of the right length.
    source_ = testing::make_media(files_ / "talk.wav", {"-f", "lavfi", "-i", "sine=d=3"});
    vod_ = library_.add_vod("1", 3.0);
    library_.exec("UPDATE vods SET source_path = ?2 WHERE id = ?1", vod_, source_.string());
    // A new WorkerState starts with its hold on, and while it is on no pass takes a stretch.
    state_->hold = false;
  }

  // Puts a script with this body in the program folder under the worker's name. The object is kept
  // in workers_ so that it lasts as long as the fixture; a test can install the processor's and
  // the graphics card's worker side by side by giving two names.
  void worker(const std::string& body, const std::string& name = "wrenquill-worker") {
    workers_.push_back(std::make_unique<ScriptedWorker>(body, program_.path(), name));
  }

  // The channel ends may be left empty for a single pass; only the test that runs the real loops
  // passes them in.
  WorkerThreadContext context(WorkerRole role, Receiver<std::monostate> wakes = {},
                              Sender<std::monostate> other = {}) {
    // Each context opens a connection of its own to the same library, so a pass on another thread
    // doesn't share the one the test reads through. The program path need not exist: it only tells
    // where to look for the workers beside it.
    WorkerThreadContext made{role,     library_.open_again(), state_, std::move(wakes), std::move(other),
                             &events_, program_ / "wrenquill"};
    // Reads card_free_ when it is called, not when the context is made, and it points into the
    // fixture, so a context must not outlive the test.
    made.card = [this] { return card_free_; };
    return made;
  }
  // Runs one pass on the calling thread. The answer tells whether a stretch was taken, not whether
  // it succeeded: a pass that ends its stretch in error still answers true, and one that finds
  // nothing to do answers false.
  bool pass(WorkerRole role) {
    auto made = context(role);
    return run_worker_pass(made);
  }

  // Only for a stretch whose row is known to exist. A finished stretch's row can be gone, so tests
  // that wait for the end ask get_stretch first.
  StretchRecord stretch(int64_t id) { return *get_stretch(library_.db(), id).value(); }
  // Without an end the stretch runs to the end of the VOD.
  int64_t queue(double start, std::optional<double> end) {
    return queue_stretch(library_.db(), vod_, start, end)->id;
  }
  std::vector<std::string> texts() { return texts_of(vod_); }
  std::vector<std::string> texts_of(int64_t vod) {
    // Read through the fixture's own connection, so this sees only what a pass has committed.
    std::vector<std::string> found;
    auto statement = library_.conn().prepare("SELECT text FROM segments WHERE vod_id = ?1 ORDER BY start");
    statement->bind(1, vod).value();
    while (statement->step().value()) found.push_back(statement->column_text(0));
    return found;
  }
  // "vod:<status>" and "progress:<status>", repeats folded.
  std::vector<std::string> event_trail() {
    std::vector<std::string> trail;
    for (const auto& event : events_.events()) {
      // A "vod" event carries an object with its status; the other events here carry an array
      // whose third item is the status.
      std::string step = event.name == "vod" ? "vod:" + event.payload["status"].get<std::string>()
                                             : "progress:" + event.payload[2].get<std::string>();
      // Only neighbours are folded: several progress reports while transcribing give one entry,
      // but a status that comes back after another one is listed again.
      if (trail.empty() || trail.back() != step) trail.push_back(step);
    }
    return trail;
  }
  // Runs a transcribe pass on a thread of its own; `during` runs once the
  // first batch is stored.
  void transcribe_interrupted(int64_t id, InterruptLevel level) {
    // The scripts used with this print one batch and then sleep for 30 seconds, so the pass is
    // still waiting for its worker when the interrupt comes.
    std::thread pass_thread([&] { pass(WorkerRole::transcribe); });
    // The `reached` mark is committed together with the batch's lines, so once it is set the lines
    // are stored too.
    ASSERT_TRUE(testing::eventually([&] { return stretch(id).reached.has_value(); }));
    {
      // interrupt_vod must be called with this lock held. The block gives it back before the join,
      // so the pass isn't kept from taking it while it winds down.
      std::lock_guard lock(state_->mutex);
      interrupt_vod(*state_, vod_, level);
    }
    pass_thread.join();
  }

  RowLibrary library_;
  testing::TempDir files_;
  testing::TempDir program_;
  // Declared after program_, so the scripts' objects are destroyed before the folder they were put
  // in.
  std::vector<std::unique_ptr<ScriptedWorker>> workers_;
  fs::path root_;
  fs::path source_;
  int64_t vod_ = 0;
  // Shared with every context, which is how an interrupt or the closing flag set here gets to a
  // running pass.
  std::shared_ptr<WorkerState> state_ = std::make_shared<WorkerState>();
  testing::RecordingEvents events_;
  // What a context's `card` answers. Empty unless a test sets it, and then the graphics card
  // counts as giving no answer.
  std::optional<uint64_t> card_free_;
};

TEST_F(WorkerLoopTest, ALocalVodIsTranscribedByTheTwoThreads) {
  worker(testing::print_lines({BATCH, LAST}));
  const int64_t id = queue(0, std::nullopt);
  // The channels are crossed: each thread receives on its own and gets a sender to the other's.
  // The test keeps a sender to both so that it can wake them for the end.
  auto [to_download, download_wakes] = make_channel<std::monostate>();
  auto [to_transcribe, transcribe_wakes] = make_channel<std::monostate>();
  std::thread download(transcription_worker_loop,
                       context(WorkerRole::download, std::move(download_wakes), to_transcribe));
  std::thread transcribe(transcription_worker_loop,
                         context(WorkerRole::transcribe, std::move(transcribe_wakes), to_download));
  // Before the stretch is finished the test wakes only the download thread; it sends nothing to
  // the transcribe thread.
  to_download.send({});
  // A missing row counts as finished too, because finishing a stretch may fold its row into
  // another.
  const bool done = testing::eventually(
      [&] { return !get_stretch(library_.db(), id).value() || stretch(id).status == VodStatus::done; },
      std::chrono::seconds(60));
  {
    // The threads look at `closing` at their next pass, so it is set before the wakes below; the
    // other way round, a thread could wake, see it unset and wait again.
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  to_download.send({});
  to_transcribe.send({});
  download.join();
  transcribe.join();
  // Checked only after both joins, so that a timeout still ends the threads before the test
  // returns.
  ASSERT_TRUE(done);

  EXPECT_EQ(texts(), (std::vector<std::string>{"hello there again"}));
  const auto stretches = list_stretches(library_.db(), vod_).value();
  ASSERT_EQ(stretches.size(), 1u);
  EXPECT_EQ(stretches[0].status, VodStatus::done);
  EXPECT_EQ(stretches[0].model, "parakeet-tdt-0.6b-v3-int8wo");
  // Ten levels for each second of sound: 3 s give 30.
  EXPECT_EQ(read_peaks(peaks_dir(root_), vod_).value().size(), 30u);
  EXPECT_EQ(event_trail(),
            (std::vector<std::string>{"vod:ready", "progress:transcribing", "progress:done", "vod:done"}));
  // Each thread has to take its entry out again when its work ends; one left behind would make
  // runs_vod answer true for an idle VOD.
  EXPECT_TRUE(state_->running.empty());
}

// Taking a stretch asks only whether yt-dlp is there: the script runtime
// yt-dlp uses, which is found by running each candidate, is looked for by a
// download alone. A local VOD's two passes run none.
TEST_F(WorkerLoopTest, TakingStretchesRunsNoScriptRuntime) {
  worker(testing::print_lines({BATCH, LAST}));
  const fs::path bin = bin_dir(root_), ran = files_ / "runtime ran";
  fs::create_directories(bin);
  for (const char* name : {"yt-dlp", "deno"}) {
    testing::write_file(bin / name, "#!/bin/sh\necho >> '" + ran.string() + "' " + name + "\necho 2.6.0\n");
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  const int64_t id = queue(0, std::nullopt);
  ASSERT_TRUE(pass(WorkerRole::download));
  ASSERT_TRUE(pass(WorkerRole::transcribe));
  // Holds when the row is gone or says done; only a row left in another state fails.
  EXPECT_FALSE(get_stretch(library_.db(), id).value() && stretch(id).status != VodStatus::done);
  EXPECT_EQ(texts(), (std::vector<std::string>{"hello there again"}));
  EXPECT_FALSE(fs::exists(ran)) << testing::read_file(ran);
}

// The waveform's decode starts before the file's codecs are known: a video
// without sound is still done without a worker run and with an empty
// waveform, and a file of neither fails with its sentence and no waveform.
TEST_F(WorkerLoopTest, WhatAFileWithoutSoundLeaves) {
  // A worker that fails as soon as it is started, so a video without sound can end as done only if
  // no worker was run for it.
  worker("exit 3");
  const struct {
    const char* name;
    fs::path file;
    VodStatus status;
    // Zero means a waveform was written with no levels in it; empty means there is none to read.
    std::optional<std::size_t> levels;
  } cases[] = {
      {"pictures alone",
       testing::make_media(files_ / "pictures.mp4",
                           {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=2", "-c:v", "libx264"}),
       VodStatus::done, 0},
      {"neither", files_ / "broken.wav", VodStatus::error, std::nullopt},
  };
  // Begins like a WAV file but has no usable content. The cases above hold only its path, so it
  // can be written after them.
  testing::write_file(files_ / "broken.wav", "RIFF????WAVEnot really");
  for (const auto& c : cases) {
    std::error_code ignored;
    // Both cases use the same VOD, and the first one's empty waveform would otherwise still be
    // there when the second expects none.
    fs::remove(peaks_path(peaks_dir(root_), vod_), ignored);
    library_.exec("UPDATE vods SET source_path = ?2 WHERE id = ?1", vod_, c.file.string());
    const int64_t id = queue(0, std::nullopt);
    ASSERT_TRUE(pass(WorkerRole::download)) << c.name;
    ASSERT_TRUE(pass(WorkerRole::transcribe)) << c.name;
    const auto left = get_stretch(library_.db(), id).value();
    // No row left is read as done, as a finished stretch may lose its own.
    EXPECT_EQ(left ? left->status : VodStatus::done, c.status) << c.name;
    if (c.status == VodStatus::error) {
      EXPECT_EQ(left->error, c.file.string() + " couldn't be read.") << c.name;
    }
    EXPECT_TRUE(texts().empty()) << c.name;
    const auto peaks = read_peaks(peaks_dir(root_), vod_);
    EXPECT_EQ(peaks ? std::optional(peaks->size()) : std::nullopt, c.levels) << c.name;
    // The failed stretch is removed so that it doesn't stay behind in the VOD's list.
    if (left) {
      ASSERT_TRUE(cancel_vod_stretches(library_.db(), id));
    }
  }
}

// The worker hangs after its first batch, so the pause arrives with 2 of 3 seconds stored. Those
// lines and the progress must survive it.
TEST_F(WorkerLoopTest, APausedStretchKeepsItsProgressAndResumesReady) {
  worker(testing::print_lines({BATCH}) + "sleep 30");
  const int64_t id = queue(0, std::nullopt);
  ASSERT_TRUE(pass(WorkerRole::download));
  transcribe_interrupted(id, InterruptLevel::pause);
  EXPECT_EQ(stretch(id).status, VodStatus::paused);
  EXPECT_GT(stretch(id).progress, 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"hello there"}));
  // The VOD's own file is there, so it is ready at once.
  ASSERT_TRUE(requeue_vod_stretches(library_.db(), vod_, {VodStatus::paused}));
  EXPECT_EQ(stretch(id).status, VodStatus::ready);
}

// The same interruption as for a pause, but a cancel gives up the rest of the range and keeps the
// part already stored as a finished stretch.
TEST_F(WorkerLoopTest, ACancelledStretchKeepsWhatItStoredAsDone) {
  worker(testing::print_lines({BATCH}) + "sleep 30");
  const int64_t id = queue(0, std::nullopt);
  ASSERT_TRUE(pass(WorkerRole::download));
  transcribe_interrupted(id, InterruptLevel::cancel);
  const auto stretches = list_stretches(library_.db(), vod_).value();
  ASSERT_EQ(stretches.size(), 1u);
  EXPECT_EQ(stretches[0].status, VodStatus::done);
  // The stretch was queued without an end; it is cut back to 2 s, where the stored batch ended, so
  // the last second doesn't count as transcribed.
  EXPECT_EQ(stretches[0].end, 2.0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"hello there"}));
}

TEST_F(WorkerLoopTest, FailuresEndInErrorWithASentenceAndRetryRecovers) {
  // No worker beside the program: the stretch fails once and is not taken again.
  const int64_t id = queue(0, std::nullopt);
  // The download pass needs no worker: the local file is there, so the stretch becomes ready and
  // fails only in the next pass.
  ASSERT_TRUE(pass(WorkerRole::download));
  ASSERT_TRUE(pass(WorkerRole::transcribe));
  EXPECT_EQ(stretch(id).status, VodStatus::error);
  EXPECT_TRUE(stretch(id).error->starts_with("transcription worker: ")) << *stretch(id).error;
  // A failed stretch stays in error until it is asked for again; otherwise the threads would take
  // it up over and over.
  EXPECT_FALSE(pass(WorkerRole::transcribe));
  EXPECT_FALSE(pass(WorkerRole::download));

  worker(testing::print_lines({BATCH, LAST}));
  ASSERT_TRUE(requeue_vod_stretches(library_.db(), vod_, {VodStatus::paused, VodStatus::error}));
  // Goes straight back to ready, as the source file is still in place; no second download pass is
  // needed.
  EXPECT_EQ(stretch(id).status, VodStatus::ready);
  ASSERT_TRUE(pass(WorkerRole::transcribe));
  EXPECT_EQ(texts(), (std::vector<std::string>{"hello there again"}));

  // The source file went away.
  fs::remove(source_);
  const int64_t later = queue(1, 2);
  // The missing file is noticed by the download pass, so the stretch fails before any worker is
  // started.
  ASSERT_TRUE(pass(WorkerRole::download));
  EXPECT_EQ(stretch(later).status, VodStatus::error);
  EXPECT_EQ(*stretch(later).error, "The file is no longer at " + home_relative_path(source_) + ".");
}

TEST_F(WorkerLoopTest, RedoingAnOutdatedRangeReplacesItsLines) {
  worker(testing::print_lines({BATCH, LAST}));
  // A finished range made by another model, with a line at 0.5. The new words start at 0.5 too, so
  // an old line that wasn't deleted would show up beside the new one.
  library_.exec(
      "INSERT INTO stretches (vod_id, start, end, status, progress, model) VALUES (?1, 0, 3, 'done', 1, "
      "'old')",
      vod_);
  library_.exec(
      "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 0.5, 1, 'old words', '[]')", vod_);
  ASSERT_TRUE(queue_retranscription(library_.db(), vod_, true));
  ASSERT_TRUE(pass(WorkerRole::download));
  ASSERT_TRUE(pass(WorkerRole::transcribe));
  EXPECT_EQ(texts(), (std::vector<std::string>{"hello there again"}));
  const auto stretches = list_stretches(library_.db(), vod_).value();
  // The range done again takes the old one's place rather than standing next to it.
  ASSERT_EQ(stretches.size(), 1u);
  EXPECT_EQ(stretches[0].model, "parakeet-tdt-0.6b-v3-int8wo");
}

// Two requests over the same time, both taken by the download pass before
// the first is transcribed: the second stretch was snapped to no lines, and
// the first's lines now straddle its edges. The stand-in hears, of the
// sentences "one two three." (0.2-1.4) and "four five six." (1.6-2.8),
// the words of the range it is given.
TEST_F(WorkerLoopTest, RequestsOverTheSameTimeKeepEachWordOnce) {
  const std::string one = R"({"start":0.2,"end":0.5,"text":"one"},{"start":0.6,"end":0.9,"text":"two"})";
  const std::string three = R"({"start":1.2,"end":1.4,"text":"three."})";
  const std::string four = R"({"start":1.6,"end":1.9,"text":"four"},{"start":2.0,"end":2.3,"text":"five"})";
  const std::string six = R"({"start":2.4,"end":2.8,"text":"six."})";
  // What it hears for the arguments it is given: the range, as a case arm.
  const std::vector<std::pair<std::string, std::string>> ranges = {
      {"--start 0.000 --end 1.500", one + "," + three + R"(],"end":1.5)"},
      {"--start 1.200", three + "," + four + "," + six + R"(],"end":3)"},
      {"--start 0.200", one + "," + three + "," + four + "," + six + R"(],"end":3)"},
      {"--start 1.500", four + "," + six + R"(],"end":3)"},
      {"--start 0.000 --end 2.200", one + "," + three + "," + four + R"(],"end":2.2)"},
      {"--start 0.000 --end 2.800", one + "," + three + "," + four + "," + six + R"(],"end":2.8)"},
  };
  // The arguments are wrapped in spaces and so is each pattern, so that a range matches whole
  // arguments only and not the beginning of a longer number.
  std::string script = "case \" $* \" in\n";
  for (const auto& [range, words] : ranges)
    script += "*' " + range + " '*) echo '{\"words\":[" + words + "}' ;;\n";
  // A range that isn't listed makes the worker fail, so a wrongly worked-out one can't pass
  // unnoticed.
  worker(script + "*) echo \"unexpected range: $*\" >&2; exit 1 ;;\nesac");
  struct Case {
    const char* what;
    std::pair<double, std::optional<double>> first, second;
  };
  for (const Case& each :
       {Case{"the second starts inside a line of the first", {0, 1.5}, {1.2, std::nullopt}},
        Case{"the second ends inside a line of the first", {1.5, std::nullopt}, {0, 2.2}}}) {
    SCOPED_TRACE(each.what);
    library_.exec("DELETE FROM stretches");
    library_.exec("DELETE FROM segments");
    queue(each.first.first, each.first.second);
    queue(each.second.first, each.second.second);
    // Both stretches are made ready before either is transcribed. With the passes taken in turn,
    // the second would already find the first one's lines when it is prepared.
    ASSERT_TRUE(pass(WorkerRole::download));
    ASSERT_TRUE(pass(WorkerRole::download));
    ASSERT_TRUE(pass(WorkerRole::transcribe));
    ASSERT_TRUE(pass(WorkerRole::transcribe));
    EXPECT_EQ(texts(), (std::vector<std::string>{"one two three.", "four five six."}));
    const auto stretches = list_stretches(library_.db(), vod_).value();
    // The two overlapping ranges end as one finished stretch.
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0].status, VodStatus::done);
  }
}

TEST_F(WorkerLoopTest, AGraphicsCardRunThatFailsHalfwayIsFinishedOnTheProcessor) {
  // The card is used only when several things hold together: the setting asks for it, its own
  // model and the runtime's marker are there, and the card reports free memory. The next lines
  // supply each of them.
  testing::write_file(settings_path(library_.db().paths.app_data_dir), R"({"device":"gpu"})");
  fake_model(fp16_model_dir(root_), gpu_speech_model());
  testing::write_file(gpu_dir(root_) / "installed", "2");
  card_free_ = 7000;
  // Writes its arguments beside itself, delivers the first batch and then fails, which leaves the
  // stretch half transcribed with 2 s stored.
  worker("echo \"$@\" > \"$(dirname \"$0\")/cuda-args\"\n" + testing::print_lines({BATCH}) + "exit 1",
         "wrenquill-worker-cuda");
  // The processor's worker prints both batches whatever range it is given, so "hello there" is
  // heard a second time; the stored text must still have it once.
  worker(testing::print_lines({BATCH, LAST}));
  queue(0, std::nullopt);
  ASSERT_TRUE(pass(WorkerRole::download));
  ASSERT_TRUE(pass(WorkerRole::transcribe));
  EXPECT_EQ(texts(), (std::vector<std::string>{"hello there again"}));
  const auto stretches = list_stretches(library_.db(), vod_).value();
  ASSERT_EQ(stretches.size(), 1u);
  // The finished stretch carries the processor's model, although its first batch came from the
  // card.
  EXPECT_EQ(stretches[0].model, "parakeet-tdt-0.6b-v3-int8wo");
  // Proves that the card's worker really was started first; without this, a run on the processor
  // alone would give the same text.
  EXPECT_NE(testing::read_file(program_ / "cuda-args").find("--provider cuda --batch 8"), std::string::npos);
  EXPECT_EQ(get_vod(library_.db(), vod_).value()->note,
            "The graphics card ran into a problem, so the rest was transcribed with the processor.");
}

// The fp16 model alone is not the add-on: without its runtime's marker (or
// with an older one) the CUDA worker would fail, so it is never started.
TEST_F(WorkerLoopTest, TheGraphicsCardNeedsTheAddOnsRuntimeBesideItsModel) {
  testing::write_file(settings_path(library_.db().paths.app_data_dir), R"({"device":"gpu"})");
  fake_model(fp16_model_dir(root_), gpu_speech_model());
  card_free_ = 7000;
  // Leaves a file behind if it is started at all. It would also deliver the full text, so the text
  // alone couldn't show which worker ran.
  worker("touch \"$(dirname \"$0\")/cuda-ran\"\n" + testing::print_lines({BATCH, LAST}),
         "wrenquill-worker-cuda");
  worker(testing::print_lines({BATCH, LAST}));
  // First no marker at all, then "1", which is older than the "2" that the test above uses for a
  // working add-on.
  for (const auto& marker : {std::optional<std::string>{}, std::optional<std::string>{"1"}}) {
    if (marker) testing::write_file(gpu_dir(root_) / "installed", *marker);
    // The finished stretch of the round before is cleared, so the second round has the whole range
    // to do again.
    library_.exec("DELETE FROM stretches");
    queue(0, std::nullopt);
    ASSERT_TRUE(pass(WorkerRole::download));
    ASSERT_TRUE(pass(WorkerRole::transcribe));
    EXPECT_FALSE(fs::exists(program_ / "cuda-ran")) << marker.value_or("no marker");
    EXPECT_EQ(list_stretches(library_.db(), vod_).value().at(0).model, "parakeet-tdt-0.6b-v3-int8wo");
    EXPECT_EQ(get_vod(library_.db(), vod_).value()->note,
              "Transcribed with the processor: the GPU add-on isn't installed.");
  }
}

TEST_F(WorkerLoopTest, AWebVodIsDownloadedByYtdlpAndTranscribed) {
  worker(testing::print_lines({BATCH, LAST}));
  const int64_t web = library_.add_vod("77", 3.0, "A stream");
  // The stand-in answers the link with a description, and a download by
  // copying the test's sound file to the asked name.
  const fs::path bin = bin_dir(root_);
  fs::create_directories(bin);
  testing::stand_in_ytdlp(bin,
                          "if '-J' in args:\n"
                          "    out(json.dumps({'id': '77', 'extractor_key': 'Twitch', 'title': 'A stream',\n"
                          "        'webpage_url': args[-1], 'duration': 3}))\n"
                          "    sys.exit(0)\n"
                          "import shutil\n"
                          "target = arg_after('-o').replace('.%(ext)s', '.wav')\n"
                          "shutil.copyfile(" +
                              nlohmann::json(source_.string()).dump() +
                              ", target)\n"
                              "out('[wrenquill-file]' + target)\n");
  // What an earlier section left: a fresh whole file's waveform replaces it.
  ASSERT_TRUE(write_peaks(peaks_dir(root_), web, {1, 2, 3}));
  // queue() works on the fixture's local VOD, so the web one is queued directly.
  const int64_t id = queue_stretch(library_.db(), web, 0, std::nullopt)->id;
  ASSERT_TRUE(pass(WorkerRole::download));
  EXPECT_EQ(stretch(id).status, VodStatus::ready) << stretch(id).error.value_or("");
  ASSERT_TRUE(pass(WorkerRole::transcribe));
  EXPECT_FALSE(get_stretch(library_.db(), id).value() && stretch(id).status != VodStatus::done);
  EXPECT_EQ(texts_of(web), (std::vector<std::string>{"hello there again"}));
  // The three levels written above are replaced by the 30 of the downloaded three seconds.
  EXPECT_EQ(read_peaks(peaks_dir(root_), web).value().size(), 30u);
  const auto calls = testing::stand_in_calls(bin);
  // One call for the description and one for the download, which is handed that description in a
  // file instead of looking the link up again.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].back(), "https://www.twitch.tv/videos/77");
  EXPECT_NE(std::ranges::find(calls[1], "--load-info-json"), calls[1].end());
  // A web VOD starts with a download, where the local one's first event is "vod:ready".
  EXPECT_EQ(event_trail().front(), "progress:downloading");
}

// A whole download fetches sound only for Kick, Twitch and YouTube VODs,
// which play from their sites, and keeps another site's video; a cancel
// deletes the media folder's files of another site's VOD only.
TEST_F(WorkerLoopTest, AWholeDownloadKeepsTheVideoOnlyOfAnotherSite) {
  const fs::path video = files_ / "video.mp4";
  testing::make_test_video(video);
  const fs::path bin = bin_dir(root_);
  fs::create_directories(bin);
  testing::stand_in_ytdlp(bin,
                          "if '-J' in args:\n"
                          "    out(json.dumps({'id': 'x', 'extractor_key': 'Generic', 'title': 'A stream',\n"
                          "        'webpage_url': args[-1], 'duration': 2}))\n"
                          "    sys.exit(0)\n"
                          "import shutil\n"
                          "target = arg_after('-o').replace('.%(ext)s', '.mp4')\n"
                          "shutil.copyfile(" +
                              nlohmann::json(video.string()).dump() +
                              ", target)\n"
                              "out('[wrenquill-file]' + target)\n");
  // The last platform stands for a site the app doesn't play from.
  const struct {
    const char* platform;
    bool keeps_video;
  } cases[] = {{"twitch", false}, {"youtube", false}, {"kick", false}, {"vimeo", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    const int64_t web = library_.add_vod(std::string("p-") + c.platform, 2.0);
    library_.exec("UPDATE vods SET platform = ?2, url = 'https://video.example/' || ?2 WHERE id = ?1", web,
                  c.platform);
    const int64_t id = queue_stretch(library_.db(), web, 0, std::nullopt)->id;
    ASSERT_TRUE(pass(WorkerRole::download));
    ASSERT_EQ(stretch(id).status, VodStatus::ready) << stretch(id).error.value_or("");
    // The newest call is the download itself; the value after its "-f" is the format asked for.
    const auto call = testing::stand_in_calls(bin).back();
    const std::string format = *(std::ranges::find(call, "-f") + 1);
    const fs::path audio = fs::path(*vod_audio_file(library_.db(), web).value());
    // A kept video lies in the media folder and is entered on the VOD; sound alone goes to the
    // work folder and leaves the VOD without a media file.
    if (c.keeps_video) {
      EXPECT_EQ(format, player_format_selector(Playable{}, 1080));
      EXPECT_EQ(audio.parent_path(), media_dir(root_));
      EXPECT_TRUE(get_vod(library_.db(), web).value()->media);
    } else {
      EXPECT_EQ(format, audio_format_selector());
      EXPECT_EQ(audio.parent_path(), work_dir(root_));
      EXPECT_FALSE(get_vod(library_.db(), web).value()->media);
    }

    // A cancelled whole stretch of a VOD without a kept video.
    const fs::path partial = media_dir(root_) / (std::to_string(web) + ".f137.mp4.part");
    // What a broken-off download would leave, named after the VOD's id.
    testing::write_file(partial, "half");
    // Forgets the file that was just downloaded, so that the stretch queued next belongs to a VOD
    // without a kept video.
    ASSERT_TRUE(set_vod_video_file(library_.db(), web, std::nullopt));
    const int64_t again = queue_stretch(library_.db(), web, 0, std::nullopt)->id;
    ASSERT_TRUE(cancel_vod_stretches(library_.db(), again));
    EXPECT_EQ(fs::exists(partial), !c.keeps_video);
  }
}

TEST_F(WorkerLoopTest, AKilledRunsLeftoversAreTakenUpAtTheNextStart) {
  // The last run was killed while transcribing: its first batch is stored,
  // the stretch still says transcribing, and a peaks write left its
  // temporary file beside the finished peaks.
  worker(testing::print_lines({LAST}));
  const int64_t id = queue(0, std::nullopt);
  ASSERT_TRUE(pass(WorkerRole::download));
  // The killed run's state is written by hand: the row still says transcribing, with the mark at 2
  // of 3 seconds.
  library_.exec(
      "UPDATE stretches SET status = 'transcribing', progress = 0.6, reached = 2, model = "
      "'parakeet-tdt-0.6b-v3-int8wo' WHERE id = ?1",
      id);
  library_.exec(
      "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 0.5, 1.5, 'hello there', '[]')",
      vod_);
  // Thirty equal levels, compared again after the sweep and after the transcription to show that
  // the finished waveform was left as it was.
  const std::vector<uint8_t> peaks(30, 7);
  ASSERT_TRUE(write_peaks(peaks_dir(root_), vod_, peaks));
  const fs::path half_written = peaks_dir(root_) / (std::to_string(vod_) + ".peaks.4242-0.tmp");
  testing::write_file(half_written, "\x01\x02");

  // What the next start does before the workers run.
  sweep_peaks(root_, {vod_});
  // Turns the stretch back to ready but keeps its mark at 2, so the next run need not start over.
  ASSERT_TRUE(reset_interrupted_stretches(library_.db()));
  EXPECT_EQ(stretch(id).status, VodStatus::ready);
  EXPECT_EQ(stretch(id).reached, 2.0);
  EXPECT_FALSE(fs::exists(half_written));
  EXPECT_EQ(read_peaks(peaks_dir(root_), vod_).value(), peaks);

  // The stretch goes on from where it got to; nothing stored is lost.
  EXPECT_FALSE(pass(WorkerRole::download)) << "ready: nothing to fetch";
  ASSERT_TRUE(pass(WorkerRole::transcribe));
  // The resumed run adds "again" as a line of its own. The line stored before the kill isn't
  // rebuilt, unlike in an unbroken run, where the three words share one line.
  EXPECT_EQ(texts(), (std::vector<std::string>{"hello there", "again"}));
  const auto stretches = list_stretches(library_.db(), vod_).value();
  ASSERT_EQ(stretches.size(), 1u);
  EXPECT_EQ(stretches[0].status, VodStatus::done);
  EXPECT_EQ(read_peaks(peaks_dir(root_), vod_).value(), peaks) << "a file's waveform is read once";
}

// Ready stretches waiting for transcription can keep the download thread from fetching more. Those
// of a VOD that is no longer listed must not count, or they would block it for good.
TEST_F(WorkerLoopTest, ReadyStretchesOfUnlistedVodsHoldNoDownloadBack) {
  const int64_t gone = library_.add_vod("2", 3.0);
  library_.exec(
      "INSERT INTO stretches (vod_id, start, end, status) VALUES (?1, 0, 1, 'ready'), (?1, 1, 2, 'ready')",
      gone);
  // Without the clip that stands for the whole of it, the VOD is unlisted, while its two ready
  // stretches remain.
  library_.exec("DELETE FROM clips WHERE whole_of = ?1", gone);
  const int64_t id = queue(0, std::nullopt);
  ASSERT_TRUE(pass(WorkerRole::download));
  EXPECT_EQ(stretch(id).status, VodStatus::ready);
}

}  // namespace
}  // namespace wq
