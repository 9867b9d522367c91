/*
 * Serves single pictures for a timeline time from one decoder slot kept between requests, so a
 * later request can be answered from frames already queued. `preview_frame` searches that slot
 * first; on a miss it drops it, opens another decoder, waits for its first frame and installs the
 * new slot. `run_preview` loops until `stop`, filling the slot's queue up to its target and then
 * sleeping on `frames_signal`. `preview_lock` guards the slot for both.
 */
#include "player/preview.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "player/clock.h"

namespace wq {

namespace {

using namespace std::chrono_literals;

// How long after a served frame the preview keeps decoding.
constexpr double DECODE_AHEAD = 0.5;
constexpr auto IDLE_POLL = 5ms;
constexpr auto FIRST_FRAME_LOOK = 20ms;
constexpr auto FIRST_FRAME_LIMIT = 5s;

// The first frame of a new decoder; none when it ends without one, the player
// stops, or none comes within the limit (a stalled FFmpeg).
FrameRef first_frame(PlayerState& state, VideoDecoder& decoder) {
  // The deadline and `stop` are looked at between waits of 20 ms, so a stop is noticed without
  // sitting out the 5 s.
  const auto deadline = std::chrono::steady_clock::now() + FIRST_FRAME_LIMIT;
  while (true) {
    std::optional<FrameRef> frame;
    const ReceiveStatus status = decoder.receive_for(frame, FIRST_FRAME_LOOK);
    if (status == ReceiveStatus::value) return *frame;
    if (status == ReceiveStatus::disconnected) return nullptr;
    if (state.stop || std::chrono::steady_clock::now() >= deadline) return nullptr;
  }
}

// The preview thread's slot is full enough: decoded up to its target, or at
// its byte limit.
bool decoded_enough(const DecoderSlot& slot) {
  // The empty check must come first, as `back()` needs an element.
  return (!slot.queue.empty() && slot.queue.back()->time >= slot.target - PIECE_TOLERANCE) ||
         slot.bytes >= SLOT_BYTE_LIMIT;
}

}  // namespace

std::optional<PreviewPicture> preview_frame(PlayerState& state, double t) {
  if (state.stop) return std::nullopt;
  const double time = snap_to_frame(state, t).time;
  PlanPiece piece;
  {
    std::lock_guard lock(state.plan_lock);
    const auto index = piece_index_at(state.plan, time);
    if (!index) return std::nullopt;
    piece = state.plan[*index];
  }
  if (!piece.source) return std::nullopt;
  const auto info = media_info(state, *piece.source);
  if (!info || !info->picture) return std::nullopt;
  const VideoInfo& picture = *info->picture;
  // A piece with start 10 and media_start 4 turns time 12 into file time 6; `timeline_time` maps
  // it back.
  const double file_time = piece.media_start + (time - piece.start);
  const auto timeline_time = [&](const Frame& frame) {
    return piece.start + (frame.time - piece.media_start);
  };

  // Held to the end, so requests run one at a time, while `preview_lock` stays free during the
  // slow opening.
  std::lock_guard request(state.preview_request_lock);
  std::optional<DecoderSlot> replaced;
  {
    std::lock_guard lock(state.preview_lock);
    if (state.preview) {
      if (const auto index = find_queued_frame(*state.preview, piece, picture, file_time)) {
        FrameRef frame = state.preview->queue[*index];
        // The target never moves back: at 3.5, a hit on the frame at 2.0 leaves it there.
        state.preview->target = std::max(state.preview->target, frame->time + DECODE_AHEAD);
        state.frames_signal.notify_all();
        return PreviewPicture{frame, timeline_time(*frame), true};
      }
      replaced = std::exchange(state.preview, std::nullopt);
    }
  }
  replaced.reset();  // ends the old decoder outside the lock

  auto slot = open_slot(state.ffmpeg, piece, picture, file_time);
  if (!slot) return std::nullopt;
  state.counters.count_decoder_started();
  slot->window = std::numeric_limits<double>::infinity();
  FrameRef frame = first_frame(state, slot->decoder);
  if (!frame) return std::nullopt;
  push_frame(*slot, frame);
  slot->target = frame->time + DECODE_AHEAD;
  {
    std::lock_guard lock(state.preview_lock);
    // Once stopped, the slot is not installed, but the picture is still returned.
    if (!state.stop) {
      replaced = std::exchange(state.preview, std::move(slot));
      state.frames_signal.notify_all();
    }
  }
  // Within half a frame counts as exact: 0.02 s at 25 fps.
  const bool exact = std::abs(frame->time - file_time) < 0.5 / usable_fps(picture.fps);
  return PreviewPicture{frame, timeline_time(*frame), exact};
}

void run_preview(std::shared_ptr<PlayerState> owner) {
  PlayerState& state = *owner;
  std::unique_lock lock(state.preview_lock);
  while (!state.stop) {
    if (!state.preview) {
      state.frames_signal.wait(lock);
      continue;
    }
    bool enough = false;
    while (true) {
      DecoderSlot& slot = *state.preview;
      if (decoded_enough(slot)) {
        enough = true;
        break;
      }
      std::optional<FrameRef> frame;
      if (slot.decoder.try_receive(frame) != ReceiveStatus::value) break;
      push_frame(slot, std::move(*frame));
    }
    if (enough) {
      state.frames_signal.wait(lock);
      continue;
    }
    // Unlocked while sleeping so a request can search or replace the slot, which is why the
    // reference is taken afresh each round.
    lock.unlock();
    std::this_thread::sleep_for(IDLE_POLL);
    lock.lock();
  }
  // Moved out under the lock, so the decoder ends after it is released.
  std::optional<DecoderSlot> last = std::exchange(state.preview, std::nullopt);
  lock.unlock();
}

}  // namespace wq
