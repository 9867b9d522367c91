#pragma once
// A running video decoder with the queue of frames it decoded: what the
// playback loop plays from and what the preview serves scrubbing from. The
// two take slots from each other (a slot that already holds the frame at the
// playhead saves a decoder start). A slot is guarded by whoever holds it: the
// playback thread for its own, the preview lock for the preview's.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>

#include "player/decode.h"
#include "player/frame.h"
#include "player/timeline.h"

namespace wq {

// The most pixel bytes a slot keeps queued (96 MiB).
inline constexpr std::uint64_t SLOT_BYTE_LIMIT = 100'663'296;
// How far behind the playback's last frame a playback slot keeps frames.
inline constexpr double PLAYBACK_WINDOW = 0.5;

struct DecoderSlot {
  PlanPiece piece;
  VideoDecoder decoder{};
  std::deque<FrameRef> queue{};  // oldest first
  VideoInfo info;                // what the decoder was started with
  double start = 0;              // the file time the decoder started at
  bool from_standby = false;     // the decoder was a stand-by, aimed at `start`
  // Index just past the frame the playback took last; 0 when it took none.
  std::uint64_t cursor = 0;
  std::uint64_t bytes = 0;  // pixel bytes of the queued frames
  // The preview decodes until the newest queued frame reaches this file time.
  double target = -std::numeric_limits<double>::infinity();
  // How far behind the cursor's frame older frames stay; +∞ while the slot
  // serves the preview.
  double window = PLAYBACK_WINDOW;
};

// A slot with a new decoder for the piece's source from file time `start`;
// none when the decoder can't start (the error is dropped).
std::optional<DecoderSlot> open_slot(const std::filesystem::path& ffmpeg, const PlanPiece& piece,
                                     const VideoInfo& info, double start);

// Appends a frame, counting its bytes, then trims.
void push_frame(DecoderSlot& slot, FrameRef frame);

// Drops frames from the front that lie more than `window` before the frame
// the playback took last (never that frame itself), or while the queue holds
// more than 96 MiB. Without a taken frame (cursor 0) nothing is dropped.
void trim_frames(DecoderSlot& slot);

// The first queued frame within half a frame of file time `at`, when the
// slot plays this piece with these picture facts.
std::optional<std::size_t> find_queued_frame(const DecoderSlot& slot, const PlanPiece& piece,
                                             const VideoInfo& info, double at);

}  // namespace wq
