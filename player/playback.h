#pragma once
// The playback loop, body of thread "player": it turns the plan and the
// clock into presented frames. For the piece under the playhead it obtains a
// decoder (one prepared ahead for this piece, the preview's when that one
// already holds the frame at the playhead, or a new one), waits until the
// clock reaches each frame's time and presents it: the frame becomes
// `latest`, its timeline time `shown`, and the listener hears `frame`.
//
// It runs in passes, one per generation of the clock: a seek, a speed change
// while playing or a new plan under the playhead starts a new pass. The
// clock of a pass starts counting only once its first frame is in hand. The
// next piece's decoder starts 1 s before the current piece ends, frames more
// than a frame time late are dropped, a decoder that falls a quarter of a
// second behind the clock is started again ahead of it (so the picture
// follows the clock however slowly it decodes), gaps of footage hold
// playback when the player holds at gaps, and the end of the plan is marked
// once.
//
// No wait of this thread outlasts 20 ms without looking at the generation
// and the stop flag, waiting for FFmpeg included, so a stalled decoder never
// holds up a seek or the player's end.

#include <memory>

#include "player/player_state.h"

namespace wq {

void run_playback(std::shared_ptr<PlayerState> state);

}  // namespace wq
