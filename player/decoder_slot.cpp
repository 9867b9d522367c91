/*
 * Keeps a decoder's recent frames queued so that a time near them can be found without decoding
 * again. push_frame adds at the back and trims at once; trimming keeps `bytes` and `cursor` in
 * step with the queue.
 */
#include "player/decoder_slot.h"

#include <cmath>

namespace wq {

std::optional<DecoderSlot> open_slot(const std::filesystem::path& ffmpeg, const PlanPiece& piece,
                                     const VideoInfo& info, double start) {
  if (!piece.source) return std::nullopt;
  auto decoder = start_video_decoder(ffmpeg, *piece.source, info, start);
  if (!decoder) return std::nullopt;
  return DecoderSlot{.piece = piece, .decoder = std::move(*decoder), .info = info, .start = start};
}

void push_frame(DecoderSlot& slot, FrameRef frame) {
  slot.bytes += frame->size;
  slot.queue.push_back(std::move(frame));
  trim_frames(slot);
}

void trim_frames(DecoderSlot& slot) {
  if (slot.cursor == 0 || slot.cursor > slot.queue.size()) return;
  const FrameRef last_taken = slot.queue[slot.cursor - 1];
  // The loop stops at the taken frame at the latest, compared by pointer, so the queue can't run
  // empty and the cursor stays at least 1.
  while (slot.queue.front() != last_taken &&
         (slot.queue.front()->time < last_taken->time - slot.window - PIECE_TOLERANCE ||
          slot.bytes > SLOT_BYTE_LIMIT)) {
    slot.bytes -= slot.queue.front()->size;
    slot.queue.pop_front();
    --slot.cursor;
  }
}

std::optional<std::size_t> find_queued_frame(const DecoderSlot& slot, const PlanPiece& piece,
                                             const VideoInfo& info, double at) {
  if (!same_piece(slot.piece, piece) || slot.info != info) return std::nullopt;
  // At 30 fps this is about 0.0167 s.
  const double half_frame = 0.5 / usable_fps(info.fps);
  for (std::size_t index = 0; index < slot.queue.size(); ++index)
    if (std::abs(slot.queue[index]->time - at) < half_frame) return index;
  return std::nullopt;
}

}  // namespace wq
