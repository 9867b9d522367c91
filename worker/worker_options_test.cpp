/*
 * Checks the parser from three sides: a full command line and the defaults, a round trip under a
 * comma-decimal locale, and a table of faulty command lines with their exact messages. The round
 * trip joins worker_arguments, the parser and media_audio_arguments, so a change to how any of
 * them writes or reads times can fail here.
 */
#include "worker/worker_options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/testing/comma_locale.h"
#include "core/transcription/pipeline.h"
#include "worker/media_audio.h"

namespace wq {
namespace {

TEST(WorkerOptionsTest, ReadsTheCommandLineTheApplicationBuilds) {
  const std::vector<std::string> arguments = {
      "--model",  "/m/parakeet", "--provider", "cuda",    "--batch", "8",       "--exit-on-stdin-close",
      "--ffmpeg", "/bin/ff",     "--start",    "255.250", "--end",   "610.000", "/media/Talk [5].m4a"};
  auto options = parse_worker_options(arguments);
  ASSERT_TRUE(options) << options.error().text();
  EXPECT_EQ(options->model, "/m/parakeet");
  EXPECT_EQ(options->provider, "cuda");
  EXPECT_EQ(options->batch, 8u);
  EXPECT_TRUE(options->exit_on_stdin_close);
  EXPECT_EQ(options->ffmpeg, "/bin/ff");
  EXPECT_DOUBLE_EQ(options->start, 255.25);
  EXPECT_EQ(options->end, 610.0);
  EXPECT_EQ(options->media, "/media/Talk [5].m4a");

  // The default passed in differs from the "cpu" that WorkerOptions starts with, so this shows
  // that the parameter wins.
  auto defaults = parse_worker_options(std::vector<std::string>{"--model", "m", "a.wav"}, "cuda");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->provider, "cuda");
  EXPECT_EQ(defaults->batch, 1u);
  EXPECT_EQ(defaults->start, 0);
  EXPECT_FALSE(defaults->end);
  EXPECT_FALSE(defaults->exit_on_stdin_close);
}

// GTK sets a German user's locale before the application writes the worker's
// command line; the worker reads it and hands its times on to FFmpeg.
TEST(WorkerOptionsTest, ReadsTheApplicationsTimesUnderACommaDecimalLocale) {
  testing::CommaDecimalLocale german;
  const WorkerSetup setup{"/bin/worker", "/m/parakeet", {}, "cpu", 2};
  // The file is given with 590 and the range as 845.25 to 1200, while the worker counts from the
  // start of the file: 845.25 - 590 = 255.25 and 1200 - 590 = 610.
  auto options =
      parse_worker_options(worker_arguments(setup, "/bin/ff", {"/media/1.m4a", 590}, 845.25, 1200.0));
  ASSERT_TRUE(options) << options.error().text();
  EXPECT_DOUBLE_EQ(options->start, 255.25);
  EXPECT_EQ(options->end, 610.0);
  const std::vector<std::string> decoding =
      media_audio_arguments(options->media, options->start, options->end);
  // FFmpeg's -t takes a length, not an end time: 610 - 255.25 = 354.75. The search wants these
  // four arguments side by side and in this order, with decimal points despite the locale.
  const std::vector<std::string> times = {"-ss", "255.250", "-t", "354.750"};
  EXPECT_FALSE(std::ranges::search(decoding, times).empty()) << ::testing::PrintToString(decoding);
}

TEST(WorkerOptionsTest, RefusesFaultyCommandLines) {
  // Each row has a single fault, so its message can't come from another check. "nan" parses as a
  // number and is refused for not being finite; a window of 1 is a valid time but below the range.
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"a.wav"}, "No model folder was given (--model)."},
      {{"--model", "m"}, "No media file was given."},
      {{"--model", "m", "a.wav", "b.wav"}, "Only one media file can be given, not also \"b.wav\"."},
      {{"--model", "m", "a.wav", "--start"}, "--start needs a value."},
      {{"--model", "m", "--start", "-1", "a.wav"}, "--start needs a number of seconds, not \"-1\"."},
      {{"--model", "m", "--end", "12s", "a.wav"}, "--end needs a number of seconds, not \"12s\"."},
      {{"--model", "m", "--end", "nan", "a.wav"}, "--end needs a number of seconds, not \"nan\"."},
      {{"--model", "m", "--batch", "0", "a.wav"}, "--batch needs a whole number from 1 to 64, not \"0\"."},
      {{"--model", "m", "--provider", "tpu", "a.wav"}, "--provider is cpu or cuda, not \"tpu\"."},
      {{"--model", "m", "--window", "1", "a.wav"}, "--window needs from 2 to 600 seconds."},
      {{"--model", "m", "--speed", "2", "a.wav"}, "Unknown option --speed."},
  };
  for (const auto& c : cases) {
    auto options = parse_worker_options(c.arguments);
    // Stops the test at the first command line wrongly accepted, since there would be no error to
    // read below; the expected message tells which row it was.
    ASSERT_FALSE(options) << c.error;
    EXPECT_EQ(options.error().text(), c.error);
  }
}

}  // namespace
}  // namespace wq
