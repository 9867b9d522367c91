#pragma once
// Pictures of any time without moving the playhead, for scrubbing and
// hovering. The player keeps one preview decoder: thread "preview" decodes a
// little past the last picture served into the preview's slot, so that a
// request near the last one is answered from the queue without starting
// FFmpeg. A request that misses replaces the slot with a new decoder at the
// wanted time.
//
// One request runs at a time (`preview_request_lock`); its wait for a new
// decoder's first frame holds no lock the playback loop needs, looks at the
// stop flag every 20 ms and gives up after 5 s.

#include <memory>
#include <optional>

#include "player/player_state.h"

namespace wq {

struct PreviewPicture {
  FrameRef frame;
  double time = 0;     // the picture's time on the player's timeline
  bool exact = false;  // within half a frame of the wanted time
};

// The picture at timeline time t (snapped to the frame grid); none for a
// stopped player, an empty plan, a black piece, a file without a picture, or
// a decoder that fails or ends without a frame.
std::optional<PreviewPicture> preview_frame(PlayerState& state, double t);

// Body of thread "preview".
void run_preview(std::shared_ptr<PlayerState> state);

}  // namespace wq
