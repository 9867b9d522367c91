#pragma once
// The shared state of one open player. One `PlayerState` exists per open
// player, shared by reference count between the application's handle and the
// player's threads: "player" (the playback loop, playback.h), "preview"
// (preview.h) and "sound" (sound_thread.h), whose device callback reaches
// only `volume` and an `AudioClock`; each decoder adds a thread "decode"
// that touches only its pipe and channel.
//
// Every lock is a plain mutex guarding the fields after it up to the next
// lock. Inside a player only `clock_lock` is ever held while another lock is
// taken: `plan_lock`, or an `AudioClock`'s own lock; the sound output's queue
// lock is likewise taken before an `AudioClock`'s. The listener is called
// under `listener_lock` with no other player lock held. The threads meet the
// commands only through these locks, `clock_signal` and `frames_signal`.
// The operations on this state are in clock.h, playback.h, preview.h and
// sound_thread.h.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "player/counters.h"
#include "player/decoder_slot.h"
#include "player/frame.h"
#include "player/media_probe.h"
#include "player/timeline.h"

namespace wq {

using SteadyTime = std::chrono::steady_clock::time_point;

// Audio frames the sound device has played, advanced by the device's
// callback. The position between two callbacks runs on from `last_tick`, at
// most `cap` seconds.
struct AudioClock {
  std::mutex lock;
  std::uint64_t played = 0;
  double cap = 0;
  std::optional<SteadyTime> last_tick;
};

enum class ClockKind : std::uint8_t {
  fresh_audio = 0,   // an audio clock nothing advances yet: the position stays at `base`
  audio_output = 1,  // the sound device's clock
  system = 2,        // the monotonic system clock
};

// What the listener hears. The numbers are the events' codes.
enum class PlayerEvent : std::uint8_t {
  frame = 0,    // a new frame was presented, or the picture was cleared
  ended = 1,    // the plan was played to its end
  started = 2,  // the clock started running while playing
  // The sound system has no output device the player could open: it plays
  // on the system clock without sound. Sent once, by the sound thread.
  no_sound = 3,
  // The piece under the playhead has no picture (sound alone, or nothing):
  // the screen shows none there, while the last frame stays the latest.
  no_picture = 4,
  // The piece's file gave no pictures up to the piece's end (it was cut
  // short): the screen keeps the last one while the time runs on.
  pictures_ended = 5,
};

using PlayerListener = std::function<void(PlayerEvent)>;

struct PlayerState {
  explicit PlayerState(std::filesystem::path ffmpeg_path, Plan first_plan)
      : ffmpeg(std::move(ffmpeg_path)), plan(std::move(first_plan)) {}
  PlayerState(const PlayerState&) = delete;
  PlayerState& operator=(const PlayerState&) = delete;

  // Used for every decoder and probe of this player.
  const std::filesystem::path ffmpeg;

  // Taken by one preview request at a time for its whole lookup and decoder
  // start; nothing else waits for it. Taken before `preview_lock`.
  std::mutex preview_request_lock;

  std::mutex preview_lock;
  std::optional<DecoderSlot> preview;     // the preview thread's decoder and queue
  std::condition_variable frames_signal;  // with `preview_lock`: wakes the preview thread

  // An FFmpeg started ahead for the next decoder the playback needs
  // (decoder_start.h). Taken before no other lock.
  std::mutex standby_lock;
  std::optional<StandbyDecoder> standby;
  // A stand-by aimed at a file gave no frame where a new decoder gave one
  // (an FFmpeg that can't read its list): every decoder then starts anew.
  std::atomic<bool> standby_failed{false};

  std::mutex plan_lock;
  Plan plan;

  std::mutex media_lock;
  // Probe results per source, failures (none) included; paths compared by component.
  std::map<std::filesystem::path, std::optional<MediaInfo>> media_cache;
  // The picture's first key frame per source, for the sound's seeks (0: none found).
  std::map<std::filesystem::path, double> first_key_times;

  std::mutex volume_lock;
  // The output gain, 0 … 1; the sound side makes this refer to its device's cell.
  std::shared_ptr<std::atomic<float>> volume = std::make_shared<std::atomic<float>>(1.0f);

  std::mutex clock_lock;
  SteadyTime started_at = std::chrono::steady_clock::now();  // when the system clock last started counting
  std::shared_ptr<AudioClock> audio_clock;  // present exactly while the clock is an audio clock
  std::uint32_t audio_rate = 1;             // what `played` is divided by
  ClockKind clock_kind = ClockKind::system;
  double base = 0;               // position at the last restart, and while the clock doesn't run
  std::uint64_t generation = 0;  // raised by every restart; every wait ends when it changes
  double speed = 1;              // 0.25 … 4
  bool playing = false;          // the user wants playback to advance
  bool ended = false;            // the playback loop reached the end of the plan
  bool has_sound = false;        // the sound side has an open output; restarts then use an audio clock
  bool running = false;          // the clock of this generation has started counting
  std::condition_variable clock_signal;  // with `clock_lock`: wakes every thread waiting on the clock

  std::mutex latest_lock;
  FrameRef latest;  // the frame presented last

  std::mutex shown_lock;
  std::optional<double> shown;  // timeline time of the frame presented last; none while none is shown

  std::mutex listener_lock;
  PlayerListener listener;

  // Set under `clock_lock` when the player closes; read anywhere.
  std::atomic<bool> stop{false};
  // Playback halts at the start of a black piece instead of playing through.
  std::atomic<bool> hold_at_gaps{false};
  // Set by the sound thread, before it sends `no_sound`, when the sound
  // system had no output device to open; a listener installed later reads
  // it here.
  std::atomic<bool> no_sound_output{false};

  PlayerCounters counters;
};

// What `start_player` answers: the shared state. The threads are detached;
// the application never waits for them.
struct PlayerHandle {
  std::shared_ptr<PlayerState> state;
};

}  // namespace wq
