/*
 * Chooses between aiming the waiting stand-by and starting a new FFmpeg, and looks after that
 * stand-by. The functions share `state.standby` under `standby_lock`, which they hold only to look
 * at, take or swap it, while decoders start outside the lock. A failed stand-by start sets
 * `standby_failed`, after which the others pass stand-bys over.
 */
#include "player/decoder_start.h"

#include <utility>

namespace wq {

std::optional<DecoderSlot> start_slot(PlayerState& state, const PlanPiece& piece, const MediaInfo& media,
                                      double start) {
  if (!piece.source || !media.picture) return std::nullopt;
  const VideoInfo& info = *media.picture;
  std::optional<StandbyDecoder> standby;
  if (!state.standby_failed && standby_serves(*piece.source, start)) {
    std::lock_guard lock(state.standby_lock);
    // Taking it out under the lock means no second caller can aim the same stand-by.
    if (state.standby && state.standby->info() == info) standby = std::exchange(state.standby, std::nullopt);
  }
  if (standby) {
    // When aiming fails, the stand-by is used up all the same and a new decoder is started below.
    if (auto decoder = std::move(*standby).aim(*piece.source, start, media.container_start)) {
      state.counters.count_decoder_started();
      state.counters.count_standby_aimed();
      return DecoderSlot{
          .piece = piece, .decoder = std::move(*decoder), .info = info, .start = start, .from_standby = true};
    }
  }
  auto slot = open_slot(state.ffmpeg, piece, info, start);
  if (slot) state.counters.count_decoder_started();
  return slot;
}

bool standby_would_serve(PlayerState& state, const std::filesystem::path& source, const VideoInfo& info,
                         double start) {
  if (state.standby_failed || !standby_serves(source, start)) return false;
  // The answer holds only for this moment, since another thread may take the stand-by once the
  // lock is released.
  std::lock_guard lock(state.standby_lock);
  return state.standby && state.standby->info() == info;
}

void keep_standby(PlayerState& state, const std::filesystem::path& source, const VideoInfo& info) {
  if (state.standby_failed || state.stop || !standby_reads(source)) return;
  {
    std::lock_guard lock(state.standby_lock);
    if (state.standby && state.standby->info() == info) return;
  }
  auto started = start_standby_decoder(state.ffmpeg, info);
  if (!started) {
    // Not tried again for every frame shown.
    state.standby_failed = true;
    return;
  }
  state.counters.count_standby_started();
  // Declared outside the locked block, so whatever the swap leaves here, the old stand-by or the
  // unwanted new one, is destroyed after the lock is released.
  std::optional<StandbyDecoder> replaced(std::move(*started));
  {
    std::lock_guard lock(state.standby_lock);
    // A player that stops meanwhile keeps none: its playback, which ends
    // the stand-by as it ends, may have ended already.
    if (!state.stop) std::swap(state.standby, replaced);
  }
}

void drop_standby(PlayerState& state) {
  // Declared before the lock because locals are destroyed in reverse order: the lock is released
  // first, then the stand-by ends.
  std::optional<StandbyDecoder> dropped;
  std::lock_guard lock(state.standby_lock);
  std::swap(state.standby, dropped);
}

}  // namespace wq
