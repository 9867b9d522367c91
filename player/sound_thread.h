#pragma once
// Thread "sound", the audio side of one open player. It opens the audio
// output (sound.h), decodes the plan's pieces with one FFmpeg audio decoder
// per piece (audio_decode.h), keeps the output's queue about half a second
// ahead of the device, and hands the player's clock to the device: once
// 0.1 s of sound is queued and the playback loop has the first picture of
// the clock's generation, the position follows the frames the device played.
// Pieces without sound, and what a decoder leaves unfilled, are queued as
// silence, so the audio clock counts across them. The next piece's decoder
// starts 1 s before the current piece is fed to its end.
//
// Every restart of the clock, a pause and a switch away from the output's
// clock make the thread silence the device, drop its queue and decoders,
// and start over. It never holds `clock_lock` while it takes the queue lock
// or waits for a chunk, and it notices a restart or a stop within about
// 20 ms even while a decoder stalls.

#include <cstdint>
#include <memory>

#include "player/audio_host.h"
#include "player/player_state.h"
#include "player/sound.h"

namespace wq {

// Body of thread "sound". Returns at once when `host` has no usable output
// (the player then plays on its system clock, without sound, and the
// listener hears `no_sound`), else when the player stops; the output is then
// dropped and the decoders killed.
void run_sound(std::shared_ptr<PlayerState> state, std::shared_ptr<AudioHost> host);

enum class AttachOutcome : std::uint8_t {
  not_yet = 0,   // the playback loop has no first picture yet
  attached = 1,  // the position now follows the output's clock
  stale = 2,     // the clock restarted (or the player paused or stops): start over
};

// Switches the player's clock to the output's clock when the clock is still
// at `generation`, playing, and started by the playback loop's first
// picture: the output's clock is reset (so the position goes on from `base`
// without a jump), the sound starts flowing, and the listener hears `started`.
AttachOutcome attach_audio_clock(PlayerState& state, AudioOutput& output, std::uint64_t generation,
                                 std::uint32_t rate);

}  // namespace wq
