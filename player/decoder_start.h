#pragma once
// Decoders for the playback: the player's stand-by decoder aimed where one
// is needed when it can read from there, else a new FFmpeg; and the
// stand-by itself, started again for the picture on show once it has been
// used, so that the next seek or step finds one waiting.

#include <filesystem>
#include <optional>

#include "player/decoder_slot.h"
#include "player/player_state.h"

namespace wq {

// A slot whose decoder reads the piece's source from file time `start`
// (`media` is the source's probe, with a picture); none when no decoder
// starts. Counts the decoder started.
std::optional<DecoderSlot> start_slot(PlayerState& state, const PlanPiece& piece, const MediaInfo& media,
                                      double start);

// Whether start_slot for `source` from file time `start` would now aim the
// waiting stand-by rather than start FFmpeg.
bool standby_would_serve(PlayerState& state, const std::filesystem::path& source, const VideoInfo& info,
                         double start);

// Makes sure a stand-by for pictures of `info` waits, when stand-bys can
// read `source`; one for other pictures is replaced. Starts FFmpeg on the
// calling thread when none waits.
void keep_standby(PlayerState& state, const std::filesystem::path& source, const VideoInfo& info);

// Ends the stand-by, if any.
void drop_standby(PlayerState& state);

}  // namespace wq
