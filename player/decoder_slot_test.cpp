/*
 * Checks the slot's trimming, its byte count and its frame search on queues built by hand, with no
 * decoder running. slot_with sets up queue, bytes and cursor directly, so trimming happens only
 * when a test calls trim_frames or push_frame.
 */
#include "player/decoder_slot.h"

#include <gtest/gtest.h>

#include <limits>

namespace wq {
namespace {

// The size is only a number here and `pixels` stays null, so frames of 120 MB cost no memory.
FrameRef frame_at(double time, std::size_t size = 1000) {
  auto frame = std::make_shared<Frame>();
  frame->time = time;
  frame->size = size;
  return frame;
}

const PlanPiece PIECE{
    .source = std::filesystem::path("/v/a.mp4"), .start = 10, .length = 20, .media_start = 5};
const VideoInfo INFO{.fps = 30, .width = 160, .height = 90};

// A slot holding frames at the given file times, as the playback leaves it
// after taking the frame before `cursor`.
DecoderSlot slot_with(const std::vector<double>& times, std::uint64_t cursor, double window = PLAYBACK_WINDOW,
                      std::size_t frame_size = 1000) {
  DecoderSlot slot{.piece = PIECE, .info = INFO, .window = window};
  for (double time : times) {
    slot.queue.push_back(frame_at(time, frame_size));
    slot.bytes += frame_size;
  }
  slot.cursor = cursor;
  return slot;
}

std::vector<double> times_of(const DecoderSlot& slot) {
  std::vector<double> times;
  for (const auto& frame : slot.queue) times.push_back(frame->time);
  return times;
}

TEST(TrimFrames, KeepsHalfASecondBehindTheLastTakenFrame) {
  // The last taken frame is at 2.0, so the limit lies just under 1.5: three frames go and the
  // cursor falls from 6 to 3.
  auto slot = slot_with({1.0, 1.2, 1.4, 1.6, 1.8, 2.0}, 6);
  trim_frames(slot);
  EXPECT_EQ(times_of(slot), (std::vector<double>{1.6, 1.8, 2.0}));
  EXPECT_EQ(slot.cursor, 3u);
  EXPECT_EQ(slot.bytes, 3000u);
}

TEST(TrimFrames, NothingGoesBeforeAnyFrameWasTaken) {
  // The queue counts 180,000,000 bytes, well over the limit, so only the cursor of 0 holds the
  // trim back.
  auto slot = slot_with({1.0, 5.0, 9.0}, 0, PLAYBACK_WINDOW, 60'000'000);
  trim_frames(slot);
  EXPECT_EQ(slot.queue.size(), 3u) << "a preview's own slot is bounded by the preview thread instead";
}

TEST(TrimFrames, TheByteLimitTrimsAnUnboundedWindowButNeverTheTakenFrame) {
  // An infinite window rules out dropping by time. The 120,000,000 bytes exceed the limit of
  // 100,663,296, and one frame less leaves 90,000,000, which fits.
  auto slot = slot_with({1.0, 1.1, 1.2, 1.3}, 3, std::numeric_limits<double>::infinity(), 30'000'000);
  trim_frames(slot);
  EXPECT_EQ(times_of(slot), (std::vector<double>{1.1, 1.2, 1.3}));
  EXPECT_EQ(slot.cursor, 2u);

  // The front is itself the taken frame, so the loop doesn't begin, although 240,000,000 bytes are
  // queued.
  auto huge = slot_with({1.0, 1.1}, 1, std::numeric_limits<double>::infinity(), 120'000'000);
  trim_frames(huge);
  EXPECT_EQ(times_of(huge), (std::vector<double>{1.0, 1.1})) << "the taken frame stays";
}

TEST(PushFrame, CountsBytesAndTrims) {
  // The frame at 1.0 is the taken one, so the newer frame only adds its 1000 bytes.
  auto slot = slot_with({1.0}, 1);
  push_frame(slot, frame_at(1.7));
  EXPECT_EQ(times_of(slot), (std::vector<double>{1.0, 1.7}));
  EXPECT_EQ(slot.bytes, 2000u);
}

TEST(FindQueuedFrame, MatchesWithinHalfAFrameOfTheSamePieceAndPicture) {
  const auto slot = slot_with({9.9, 10.0, 10.0333}, 0);
  EXPECT_EQ(find_queued_frame(slot, PIECE, INFO, 10.01), 1u) << "0.01 s is within half a frame at 30 fps";
  EXPECT_EQ(find_queued_frame(slot, PIECE, INFO, 10.0333), 2u);
  EXPECT_EQ(find_queued_frame(slot, PIECE, INFO, 10.1), std::nullopt);
  EXPECT_EQ(find_queued_frame(slot, PIECE, INFO, 9.0), std::nullopt);

  PlanPiece other_piece = PIECE;
  // The time still matches a queued frame, so only the comparison of pieces can refuse it.
  other_piece.media_start = 6;
  EXPECT_EQ(find_queued_frame(slot, other_piece, INFO, 10.0), std::nullopt);
  VideoInfo other_picture = INFO;
  other_picture.full_range = true;
  EXPECT_EQ(find_queued_frame(slot, PIECE, other_picture, 10.0), std::nullopt);
}

}  // namespace
}  // namespace wq
