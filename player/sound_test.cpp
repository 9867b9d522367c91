/*
 * Checks the sample queue, the device callback, the choice of a stream format and the opening of
 * an output, without touching real sound hardware. The callback tests put samples into a queue,
 * run `fill_output` over a plain buffer, then read back the bytes written, the frames counted as
 * played and what is left queued. The opening tests go through a fake host, which can refuse at a
 * chosen step, run a stream in another format than the one asked for, and call the callback on
 * demand. The global allocation functions are replaced for the whole test program, but count only
 * while a thread has switched counting on.
 */
#include "player/sound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "player/testing/fake_audio_host.h"

// Counts the allocations of threads that ask for it, to show that the
// device's callback allocates nothing.
namespace {
// Per thread, so that allocations made by other threads of the test program can't disturb the
// count.
thread_local bool counting_allocations = false;
// Frees are added as well as allocations. It is never set back to zero, so the test that expects 0
// relies on being the only one that switches counting on.
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting_allocations) ++allocations;
  // malloc may return null for a size of 0, which would be taken for a failure here, so at least
  // one byte is asked for.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Our own operator new pairs with free; the compiler can't see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
  if (counting_allocations) ++allocations;
  std::free(memory);
}
// The compiler may call this sized form where it knows the size, so it has to count and free just
// as the plain one does.
void operator delete(void* memory, std::size_t) noexcept {
  if (counting_allocations) ++allocations;
  std::free(memory);
}
#pragma GCC diagnostic pop

namespace wq {
namespace {

// An output's cells with a callback context over them, without a device.
struct Output {
  explicit Output(OutputConfig config, bool flowing = true) {
    // The cells below are already built when this body runs, and the context shares them: a test
    // that changes `volume` or `queue` afterwards changes what the next fill sees. Only `flowing`
    // has no member of its own and is reached through the context.
    context = FillContext{queue, clock, std::make_shared<std::atomic<bool>>(flowing), volume, config};
  }
  // Takes interleaved samples, not frames: a stereo frame is two of them, and an odd count leaves
  // half a frame at the end.
  void queue_samples(std::vector<std::int16_t> samples) {
    std::lock_guard lock(queue->lock);
    queue->samples.append(samples);
  }
  std::vector<std::byte> fill(std::size_t frames) {
    // Filled with a value that isn't silence, so that bytes the callback fails to write show up
    // instead of passing for zeros. Four stereo i16 frames make 4 × 2 × 2 = 16 bytes.
    std::vector<std::byte> buffer(frames * context.config.channels * sample_bytes(context.config.format),
                                  std::byte{0x5a});
    fill_output(context, buffer);
    return buffer;
  }
  std::shared_ptr<OutputQueue> queue = std::make_shared<OutputQueue>();
  std::shared_ptr<AudioClock> clock = std::make_shared<AudioClock>();
  std::shared_ptr<std::atomic<float>> volume = std::make_shared<std::atomic<float>>(1.0f);
  FillContext context;
};

template <typename Sample>
std::vector<Sample> samples_of(const std::vector<std::byte>& buffer) {
  std::vector<Sample> samples(buffer.size() / sizeof(Sample));
  // Copied rather than cast, since reading the bytes through a pointer to another type would break
  // the aliasing rules.
  std::memcpy(samples.data(), buffer.data(), samples.size() * sizeof(Sample));
  return samples;
}

TEST(SampleRing, KeepsOrderAcrossTheWrapAndWhileGrowing) {
  SampleRing ring;
  std::int16_t next_in = 0;
  std::int16_t next_out = 0;
  const auto put = [&](std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (auto& sample : samples) sample = next_in++;
    ring.append(samples);
  };
  // Take most of what was put each round, so the head walks round the ring
  // and the ring grows while its contents wrap.
  for (std::size_t round = 1; round <= 40; ++round) {
    // Round 40 puts 12000 samples on top of the 1000 left by the round before. The 246000 samples
    // of all rounds overflow the 16-bit counters, but both wrap alike, so the comparison still
    // holds.
    put(round * 300);
    while (ring.size() > 1000) ASSERT_EQ(ring.take_front(), next_out++);
  }
  ring.append_silence(3);
  while (ring.size() > 3) ASSERT_EQ(ring.take_front(), next_out++);
  // The next counter value would be -16144, so a 0 here can only be the appended silence. Two
  // silent samples stay behind, which gives `clear` something to drop.
  EXPECT_EQ(ring.take_front(), 0);
  ring.clear();
  EXPECT_EQ(ring.size(), 0u);
}

TEST(FillOutput, WhileNotFlowingEveryBufferIsSilenceAndNothingIsPlayed) {
  for (const SampleFormat format :
       {SampleFormat::i16, SampleFormat::i32, SampleFormat::u16, SampleFormat::f32, SampleFormat::f64}) {
    SCOPED_TRACE(static_cast<int>(format));
    Output output({.channels = 2, .rate = 48000, .format = format}, false);
    output.queue_samples({1000, -1000, 2000, -2000});
    const auto buffer = output.fill(4);
    // Unsigned samples rest at the middle of their range, 32768, so zero bytes would be full
    // deflection there and not silence.
    if (format == SampleFormat::u16) {
      for (const std::uint16_t sample : samples_of<std::uint16_t>(buffer)) EXPECT_EQ(sample, 32768);
    } else {
      for (const std::byte byte : buffer) EXPECT_EQ(byte, std::byte{0});
    }
    EXPECT_EQ(output.clock->played, 0u);
    EXPECT_EQ(output.queue->samples.size(), 4u) << "the queue is left alone";
  }
}

TEST(FillOutput, ARunningDryQueueGivesSilenceAndCountsOnlyWholeFrames) {
  Output output({.channels = 2, .rate = 48000, .format = SampleFormat::i16});
  output.queue_samples({100, -100, 300});
  const auto samples = samples_of<std::int16_t>(output.fill(4));
  // 100 / 32767 × 32768 truncates to 100.
  EXPECT_EQ(samples, (std::vector<std::int16_t>{100, -100, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(output.queue->samples.size(), 0u) << "the lone third sample is dropped";
  EXPECT_EQ(output.clock->played, 1u);
  // The cap covers the one frame that was really played, not the four the buffer holds, so the
  // position can't run ahead into the silence.
  EXPECT_EQ(output.clock->cap, 1.0 / 48000);
  EXPECT_TRUE(output.clock->last_tick);

  const auto before = *output.clock->last_tick;
  output.fill(4);
  EXPECT_EQ(output.clock->played, 1u) << "an empty queue plays nothing";
  // A callback that plays nothing must leave the tick alone; a newer one would let the position
  // move on without sound.
  EXPECT_EQ(*output.clock->last_tick, before);
}

TEST(FillOutput, ChannelsBeyondStereoAreSilentAndMonoIsTheAverage) {
  Output mono({.channels = 1, .rate = 44100, .format = SampleFormat::f32});
  mono.queue_samples({32767, 0, 16384, -16384});
  const auto mixed = samples_of<float>(mono.fill(2));
  // The average of 32767 and 0 is half of full scale; the second frame's 16384 and -16384 cancel
  // out.
  EXPECT_FLOAT_EQ(mixed[0], 0.5f);
  EXPECT_FLOAT_EQ(mixed[1], 0.0f);

  Output six({.channels = 6, .rate = 48000, .format = SampleFormat::f32});
  six.queue_samples({32767, -32767, 16384, -16384});
  const auto frames = samples_of<float>(six.fill(2));
  ASSERT_EQ(frames.size(), 12u);
  EXPECT_EQ(frames[0], 1.0f);
  EXPECT_EQ(frames[1], -1.0f);
  // Frame 0 fills indices 0 to 5 and frame 1 fills 6 to 11, so left and right are at 0, 1, 6 and 7
  // and the rest must be silent.
  for (const std::size_t silent : {2, 3, 4, 5, 8, 9, 10, 11}) EXPECT_EQ(frames[silent], 0.0f) << silent;
  EXPECT_FLOAT_EQ(frames[6], 16384.0f / 32767);
  EXPECT_EQ(six.clock->played, 2u);
}

TEST(FillOutput, SamplesAreScaledAndConvertedToTheDeviceFormat) {
  struct Case {
    SampleFormat format;
    float volume;
    std::int16_t sample;
    double expected;
  };
  // Samples are divided by 32767, multiplied by the volume and, for integer formats, scaled to the
  // device's range: 32767 at 0.5 gives 0.5 × 32768 = 16384, and 49152 once u16 adds its middle.
  // Full scale would be 2147483648 in i32 and is held at 2147483647. In f32, -32768 comes out
  // slightly below -1 and isn't clamped.
  const std::vector<Case> cases{
      {SampleFormat::i16, 1, 32767, 32767},
      {SampleFormat::i16, 1, -32768, -32768},
      {SampleFormat::i16, 0.5, 32767, 16384},
      {SampleFormat::i16, 1, 1, 1},
      {SampleFormat::u16, 0.5, 32767, 49152},
      {SampleFormat::u16, 1, -32768, 0},
      {SampleFormat::u16, 1, 0, 32768},
      {SampleFormat::f32, 1, 32767, 1.0},
      {SampleFormat::f32, 1, -32768, -32768.0f / 32767.0f},
      {SampleFormat::f64, 0.5, 32767, 0.5},
      {SampleFormat::i32, 1, 32767, 2147483647},
      {SampleFormat::i32, 1, -32768, -2147483648.0},
      {SampleFormat::i32, 0.5, 32767, 1073741824},
      {SampleFormat::i32, 0, -32768, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.format) << " volume " << c.volume << " sample " << c.sample);
    Output output({.channels = 2, .rate = 48000, .format = c.format});
    output.volume->store(c.volume);
    output.queue_samples({c.sample, c.sample});
    const auto buffer = output.fill(1);
    double left = 0;
    switch (c.format) {
      case SampleFormat::i16:
        left = samples_of<std::int16_t>(buffer)[0];
        break;
      case SampleFormat::u16:
        left = samples_of<std::uint16_t>(buffer)[0];
        break;
      case SampleFormat::i32:
        left = samples_of<std::int32_t>(buffer)[0];
        break;
      case SampleFormat::f32:
        left = samples_of<float>(buffer)[0];
        break;
      case SampleFormat::f64:
        left = samples_of<double>(buffer)[0];
        break;
      case SampleFormat::other:
        break;
    }
    EXPECT_EQ(left, c.expected);
  }
}

TEST(FillOutput, TheCallbackAllocatesNothing) {
  Output output({.channels = 2, .rate = 48000, .format = SampleFormat::f32});
  // These are 2048 stereo frames, so the first two calls play 1024 each and the third, no longer
  // flowing, writes only silence.
  output.queue_samples(std::vector<std::int16_t>(4096, 1000));
  // Made before counting starts, because the vector itself allocates: 1024 frames × 2 channels × 4
  // bytes.
  std::vector<std::byte> buffer(1024 * 2 * 4);
  counting_allocations = true;
  fill_output(output.context, buffer);  // plays the queue dry halfway through
  fill_output(output.context, buffer);
  output.context.flowing->store(false);
  fill_output(output.context, buffer);
  // Switched off before the expectations, whose own allocations would otherwise be counted.
  counting_allocations = false;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(output.clock->played, 2048u);
}

TEST(OutputConfigChoice, StereoFirstThenTheMixFormat) {
  const OutputConfig six{.channels = 6, .rate = 96000, .format = SampleFormat::f32};
  // The i16 stereo range comes before the f32 one on purpose: the first wins, although the later
  // one has the mix's format and would allow its 96000 Hz unclamped.
  const std::vector<ConfigRange> ranges{
      {.channels = 6, .min_rate = 8000, .max_rate = 192000, .format = SampleFormat::f32},
      {.channels = 2, .min_rate = 44100, .max_rate = 48000, .format = SampleFormat::i16},
      {.channels = 2, .min_rate = 8000, .max_rate = 192000, .format = SampleFormat::f32},
  };
  struct Case {
    const char* name;
    OutputConfig mix;
    // Empty when the host can't list its ranges. That only matters for a mix that isn't stereo,
    // since a stereo one is taken without looking at them.
    std::optional<std::vector<ConfigRange>> ranges;
    std::optional<OutputConfig> expected;
  };
  const std::vector<Case> cases{
      {"the first stereo range, the rate clamped into it", six, ranges,
       OutputConfig{.channels = 2, .rate = 48000, .format = SampleFormat::i16}},
      {"a stereo mix is taken as it is",
       {.channels = 2, .rate = 44100, .format = SampleFormat::i32},
       std::nullopt,
       OutputConfig{.channels = 2, .rate = 44100, .format = SampleFormat::i32}},
      {"no stereo range: the mix as it is",
       {.channels = 1, .rate = 22050, .format = SampleFormat::u16},
       std::vector<ConfigRange>{
           {.channels = 1, .min_rate = 8000, .max_rate = 48000, .format = SampleFormat::u16}},
       OutputConfig{.channels = 1, .rate = 22050, .format = SampleFormat::u16}},
      {"ranges that can't be listed", six, std::nullopt, std::nullopt},
      {"a format that can't be written",
       {.channels = 2, .rate = 48000, .format = SampleFormat::other},
       std::nullopt,
       std::nullopt},
      {"a stereo range of an unwritable format", six,
       std::vector<ConfigRange>{
           {.channels = 2, .min_rate = 8000, .max_rate = 48000, .format = SampleFormat::other}},
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_output_config(c.mix, c.ranges), c.expected) << c.name;
}

TEST(OpenAudioOutput, OpensTheDefaultDeviceAtTheRateItRuns) {
  // The mix, the format asked for and the format the stream runs all differ, so each expectation
  // below shows which one was used.
  testing::FakeAudioHost host(
      {.mix = OutputConfig{.channels = 6, .rate = 96000, .format = SampleFormat::f32},
       .ranges =
           std::vector<ConfigRange>{
               {.channels = 2, .min_rate = 44100, .max_rate = 48000, .format = SampleFormat::f32}},
       .runs_as = OutputConfig{.channels = 2, .rate = 44100, .format = SampleFormat::i16}});
  auto output = open_audio_output(host);
  ASSERT_TRUE(output);
  EXPECT_EQ(host.asked(), (OutputConfig{.channels = 2, .rate = 48000, .format = SampleFormat::f32}));
  EXPECT_EQ(output->rate, 44100u) << "the stream's own rate";
  // Opening already starts the stream; it stays silent until `flowing` is set.
  EXPECT_EQ(host.plays(), 1);
  EXPECT_FALSE(output->flowing->load());
  EXPECT_EQ(output->volume->load(), 1.0f);

  // The callback writes the format the stream runs, silence until flowing.
  const auto silent = host.pull(8);
  // 8 frames × 2 channels × 2 bytes: the size follows the i16 the stream runs, not the f32 that
  // was asked for.
  EXPECT_EQ(silent, std::vector<std::byte>(8 * 2 * 2, std::byte{0}));
  {
    std::lock_guard lock(output->queue->lock);
    output->queue->samples.append(std::vector<std::int16_t>{32767, -32768});
  }
  output->flowing->store(true);
  const auto played = host.pull(1);
  EXPECT_EQ(samples_of<std::int16_t>(played), (std::vector<std::int16_t>{32767, -32768}));
  EXPECT_EQ(output->clock->played, 1u);
  EXPECT_EQ(output->clock->cap, 1.0 / 44100);

  output.reset();
  EXPECT_FALSE(host.streaming()) << "dropping the output drops the stream";
}

TEST(OpenAudioOutput, AnyFailureGivesNoOutput) {
  using Settings = testing::FakeDeviceSettings;
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    // Kept apart from the settings because it is set on the host itself, after it has been built.
    bool play_fails = false;
  };
  const OutputConfig unwritable{.channels = 2, .rate = 48000, .format = SampleFormat::other};
  const std::vector<Case> cases{
      {"no device", [](Settings& s) { s.present = false; }},
      {"no mix format", [](Settings& s) { s.mix.reset(); }},
      {"no list of ranges",
       [](Settings& s) {
         // With a stereo mix the missing list would not be noticed, so the mix is given six
         // channels first.
         s.mix->channels = 6;
         s.ranges.reset();
       }},
      {"an unwritable format", [&](Settings& s) { s.mix = unwritable; }},
      {"no stream", [](Settings& s) { s.build_fails = true; }},
      {"a stream of an unwritable format", [&](Settings& s) { s.runs_as = unwritable; }},
      {"a stream at no rate", [](Settings& s) { s.runs_as = OutputConfig{.rate = 0}; }},
      {"play refused", [](Settings&) {}, true},
  };
  for (const Case& c : cases) {
    Settings settings;
    c.change(settings);
    testing::FakeAudioHost host(settings);
    host.fail_plays(c.play_fails);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(open_audio_output(host)) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name << ": nothing is printed";
    // Where the failure comes after the stream was built, as when play is refused, the stream must
    // not be left behind.
    EXPECT_FALSE(host.streaming()) << c.name;
  }
}

TEST(OnOutputError, UnderrunsAreCountedAndOtherErrorsPrinted) {
  testing::FakeAudioHost host;
  auto output = open_audio_output(host);
  ASSERT_TRUE(output);
  ::testing::internal::CaptureStderr();
  // Underruns are only counted here; the sound thread prints their total when the sound stops
  // flowing. The expected text therefore holds just the one other error.
  for (int error = 0; error < 10; ++error) host.report({.underrun = true, .description = "underrun"});
  host.report({.underrun = false, .description = "the device was reset"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sound: the device was reset\n");
  EXPECT_EQ(output->underruns->load(), 10u);
}

}  // namespace
}  // namespace wq
