#pragma once
// The player core: starting and stopping a player, its clock and transport,
// and its plan as the threads and the commands see it. Every function takes
// the locks it needs (player_state.h); those ending in `_locked` expect the
// caller to hold `clock_lock`.
//
// The position is timeline time. While playing with the clock running it is
// min(plan length, clock × speed + base), the clock counting from
// `started_at` (system clock) or the audio frames the device played; else it
// is `base`. A restart of the clock at p sets `base` to p, raises the
// generation and waits for the playback loop's first frame before counting,
// so a seek shows the new picture before the position moves.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "player/audio_host.h"
#include "player/player_state.h"
#include "player/sound_sdl.h"

namespace wq {

// Where a new player sits paused before its threads first look, and what is
// already known of its files: a player placed after its threads started
// would show its first frame meanwhile, and probe what is known again.
struct PlayerStart {
  double at = 0;  // snapped to the frame grid
  bool hold_at_gaps = false;
  std::vector<std::pair<std::filesystem::path, MediaInfo>> known{};
};

// Builds the state (paused at `start.at` on the system clock) and starts
// thread "player", thread "preview" and, with an audio host, thread "sound"
// on the host's default device (sound_thread.h), each holding a reference.
// Without a host, or when its device can't be opened, the player plays
// without sound on the system clock. Fails with the system's error when a
// thread can't be created; nothing then keeps running.
Result<PlayerHandle> start_player(const std::filesystem::path& ffmpeg, Plan plan,
                                  std::shared_ptr<AudioHost> audio_host = sdl_audio_host(),
                                  PlayerStart start = {});

// Sets `stop` and wakes every waiting thread; never waits for them. Each
// thread ends at its next look, killing its decoders, and the state goes with
// its last reference.
void stop_player_threads(PlayerState& state);

// Queries: short locks only, never a wait for decoding.
double player_position(PlayerState& state);
bool player_is_playing(PlayerState& state);
double player_speed(PlayerState& state);
// Playing, the clock of this generation started, and not an audio clock
// still waiting for the device.
bool player_clock_advancing(PlayerState& state);
// Holding at gaps, playing, and the piece under the position is black: the
// player waits for footage.
bool player_waiting(PlayerState& state);
FrameRef latest_frame(PlayerState& state);
std::optional<double> shown_time(PlayerState& state);

// Transport. `play` does nothing while playing or on an empty plan, and
// starts over from 0 after the end. `seek` snaps to the frame grid and
// leaves playing or paused as it was. `set_speed` clamps to 0.25 … 4 and
// keeps the position continuous; `set_volume` clamps to 0 … 1.
void play(PlayerState& state);
void pause(PlayerState& state);
void seek(PlayerState& state, double time);
// Sets `hold_at_gaps`, then restarts the clock at the current position.
void rebase_clock(PlayerState& state, bool hold);
void set_speed(PlayerState& state, double speed);
void set_volume(PlayerState& state, float volume);

// Replaces the listener (the previous one is released).
void set_listener(PlayerState& state, PlayerListener listener);
// Calls the listener, if any, under `listener_lock`.
void notify_listener(PlayerState& state, PlayerEvent event);

// The plan.
double plan_length(PlayerState& state);
Plan current_plan(PlayerState& state);
// Installs a new plan. The clock restarts (the playback drops its decoder)
// only when the piece under the playhead changed, or after the end when the
// new plan goes further; a piece that only grew keeps playing undisturbed.
void replace_plan(PlayerState& state, Plan plan);
// The picture facts of the piece at t; none for an empty plan, a black piece
// or a file without a picture.
std::optional<VideoInfo> video_info_at(PlayerState& state, double t);
// The frame rate of the picture at t, when known.
std::optional<double> fps_at(PlayerState& state, double t);
// The seek target of t on the frame grid (30 frames per second when the
// rate isn't known).
SnappedTime snap_to_frame(PlayerState& state, double t);

// The probe result of a source, probed once per player (failures included)
// unless two lookups race; the probe runs without any lock held and ends
// when the player stops.
std::optional<MediaInfo> media_info(PlayerState& state, const std::filesystem::path& source);
// Stores a probe result the caller already has.
void remember_media_info(PlayerState& state, const std::filesystem::path& source, MediaInfo info);
// The file time of the picture's first key frame in `source`, 0 when none
// is found: listed once per source and player (probe_first_key_time), the
// listing running without any lock held and ending when the player stops.
double first_key_time(PlayerState& state, const std::filesystem::path& source);
// Probes each source of `plan` that isn't in the cache yet, and lists the
// first key frame of those whose seeks can land on it (`MediaInfo`). Whoever
// builds a plan calls it off the main thread, so that the first seek or step
// into a file never waits there for FFmpeg, nor the sound's feeding.
void probe_plan_sources(PlayerState& state, const Plan& plan);

// What the playback loop and the sound side work from in one pass.
struct PlaybackSnapshot {
  Plan plan;  // a copy
  std::uint64_t generation = 0;
  double speed = 1;
  double position = 0;
  std::size_t index = 0;  // the piece holding the position
};
// None for an empty plan.
std::optional<PlaybackSnapshot> playback_snapshot(PlayerState& state);
// Moves the snapshot to the piece after its current one, refreshing its copy
// of the plan; false when the plan is over.
bool next_piece(PlayerState& state, PlaybackSnapshot& snapshot);
// When the snapshot's current piece has grown in the plan since (footage
// still downloading), the snapshot takes the fresh plan and answers the
// grown piece; none when it didn't grow.
std::optional<PlanPiece> follow_growth(PlayerState& state, PlaybackSnapshot& snapshot);

// The playback loop has the first frame of `generation` in hand: the clock
// starts counting (listener: `started` when it started while playing on the
// system clock).
void mark_started(PlayerState& state, std::uint64_t generation);
// Waits until the position reaches `time` while playing (true), or until the
// generation changes or the player stops (false). Paused, it waits for a change.
bool wait_until(PlayerState& state, std::uint64_t generation, double time);
// Whether the generation is still `generation` and the player not stopping.
bool generation_current(PlayerState& state, std::uint64_t generation);

// With `clock_lock` held.
double position_locked(PlayerState& state);
void restart_clock_locked(PlayerState& state, double position);
// Back to the system clock, the audio clock released.
void release_audio_clock_locked(PlayerState& state);

}  // namespace wq
