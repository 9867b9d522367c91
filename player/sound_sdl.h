#pragma once
// The sound system on SDL2's audio subsystem, which reaches PipeWire,
// PulseAudio and ALSA. Each device taken from the host initialises SDL's
// audio subsystem for as long as it or its stream lives, so the driver
// (`SDL_AUDIODRIVER`) is read afresh once every output is gone.
//
// The mix format is SDL's default output format (2 channels, 48000 Hz,
// 32-bit float when SDL can't tell); the only range offered is stereo at
// 8000–192000 Hz in that format, since SDL converts whatever the device
// wants. Streams ask for 1024-frame buffers: the player's clock counts the
// frames handed over, so a buffer is the clock's step. SDL reports neither
// underruns nor errors while a stream runs; a device that goes away shows
// as `lost`, and SDL keeps calling back at the device's pace.

#include <memory>

#include "player/audio_host.h"

namespace wq {

std::shared_ptr<AudioHost> sdl_audio_host();

}  // namespace wq
