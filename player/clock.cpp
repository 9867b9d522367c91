/*
 * Keeps the playback position and carries out the calls that move it. The position is a base plus
 * the seconds of a clock times the speed, where the clock is either the system's or the count of
 * what the sound device has played. A jump goes through restart_clock_locked, which raises the
 * generation: a thread in wait_until then gets false, and mark_started sets the clock going for
 * the new generation. Functions ending in _locked need clock_lock held by the caller, and where
 * both locks are needed clock_lock is taken before plan_lock. Probes of media files run outside
 * these locks, and their results are cached.
 */
#include "player/clock.h"

#include <algorithm>
#include <cmath>

#include "core/base/named_thread.h"
#include "player/media_probe.h"
#include "player/playback.h"
#include "player/preview.h"
#include "player/sound_thread.h"

namespace wq {

namespace {

constexpr std::size_t PLAYER_THREAD_STACK = 2 * 1024 * 1024;
// set_speed clamps to these bounds; a lowest speed above zero also keeps the division by the speed
// in wait_until finite.
constexpr double LOWEST_SPEED = 0.25;
constexpr double HIGHEST_SPEED = 4;
// The longest single wait on the clock while playing, so that a speed change
// or a late start is noticed soon.
constexpr double LONGEST_CLOCK_WAIT = 0.01;

double seconds_since(SteadyTime then) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

// The clock's own count in seconds, before speed and base.
double clock_value_locked(PlayerState& state) {
  if (state.clock_kind == ClockKind::system) return seconds_since(state.started_at);
  if (!state.audio_clock) return 0;
  AudioClock& audio = *state.audio_clock;
  std::lock_guard lock(audio.lock);
  double value = static_cast<double>(audio.played) / state.audio_rate;
  // Between two ticks of the device the time since the last one is added, so the position moves
  // smoothly. The cap stops it from running on when the ticks cease: 48000 played at a rate of
  // 48000, a tick 0.3 s ago and a cap of 0.1 give 1.1 s.
  if (audio.last_tick) value += std::min(seconds_since(*audio.last_tick), audio.cap);
  return value;
}

// A new audio clock with sound (nothing advances it until the sound side
// attaches its device), else the system clock.
void renew_audio_clock_locked(PlayerState& state) {
  if (state.has_sound) {
    state.audio_clock = std::make_shared<AudioClock>();
    state.clock_kind = ClockKind::fresh_audio;
  } else {
    state.audio_clock.reset();
    state.clock_kind = ClockKind::system;
  }
  // Keeps the division in clock_value_locked defined until a device's real rate is known.
  state.audio_rate = 1;
}

}  // namespace

Result<PlayerHandle> start_player(const std::filesystem::path& ffmpeg, Plan plan,
                                  std::shared_ptr<AudioHost> audio_host, PlayerStart start) {
  auto state = std::make_shared<PlayerState>(ffmpeg, std::move(plan));
  // Filled in before the start is snapped and before a thread runs, so that files already known
  // aren't probed again.
  for (auto& [source, info] : start.known) remember_media_info(*state, source, std::move(info));
  state->hold_at_gaps = start.hold_at_gaps;
  // Snapping reads the picture's frame rate, which may need a probe: none for the usual start at 0.
  if (start.at != 0) state->base = snap_to_frame(*state, start.at).time;
  // Each thread's function holds its own reference to the state, which therefore lives until the
  // last of them has returned, even after the handle is gone.
  if (auto started = start_detached_thread("player", PLAYER_THREAD_STACK, [state] { run_playback(state); });
      !started)
    return fail(std::move(started.error()));
  if (auto started = start_detached_thread("preview", PLAYER_THREAD_STACK, [state] { run_preview(state); });
      !started) {
    // The threads already started are detached and can't be joined; they have to be told to stop,
    // or they would run on for a player nobody holds.
    stop_player_threads(*state);
    return fail(std::move(started.error()));
  }
  if (audio_host) {
    if (auto started = start_detached_thread("sound", PLAYER_THREAD_STACK,
                                             [state, audio_host] { run_sound(state, audio_host); });
        !started) {
      stop_player_threads(*state);
      return fail(std::move(started.error()));
    }
  }
  return PlayerHandle{std::move(state)};
}

void stop_player_threads(PlayerState& state) {
  {
    // Set under the lock so that wait_until can't check stop, miss the wake-up and then sleep: it
    // either sees stop or is already waiting when the signal comes.
    std::lock_guard lock(state.clock_lock);
    state.stop = true;
  }
  state.clock_signal.notify_all();
  std::lock_guard lock(state.preview_lock);
  state.frames_signal.notify_all();
}

double position_locked(PlayerState& state) {
  // While paused, or before mark_started, the position stands at the base, whatever the clock
  // says.
  if (!state.playing || !state.running) return state.base;
  const double clock = clock_value_locked(state);
  double length;
  {
    std::lock_guard plan_lock(state.plan_lock);
    length = plan_length(state.plan);
  }
  // With a base of 10, a speed of 1.5 and 2 s on the clock this is 13, or 12 if the plan is only
  // 12 s long.
  return std::min(length, clock * state.speed + state.base);
}

// Leaves `playing` as it is, so a paused player stays paused at the new position. The clock stands
// until mark_started is called with the new generation. Callers work out `position` beforehand,
// since the base is overwritten here, and signal clock_signal afterwards.
void restart_clock_locked(PlayerState& state, double position) {
  state.base = position;
  ++state.generation;
  state.running = false;
  state.started_at = std::chrono::steady_clock::now();
  renew_audio_clock_locked(state);
}

void release_audio_clock_locked(PlayerState& state) {
  // Drops only the state's own reference; whoever else shares the audio clock can still use it.
  state.audio_clock.reset();
  state.clock_kind = ClockKind::system;
}

double player_position(PlayerState& state) {
  std::lock_guard lock(state.clock_lock);
  return position_locked(state);
}

bool player_is_playing(PlayerState& state) {
  std::lock_guard lock(state.clock_lock);
  return state.playing;
}

double player_speed(PlayerState& state) {
  std::lock_guard lock(state.clock_lock);
  return state.speed;
}

bool player_clock_advancing(PlayerState& state) {
  std::lock_guard lock(state.clock_lock);
  // A fresh audio clock doesn't count as advancing, since no device moves it yet.
  return state.playing && state.running && state.clock_kind != ClockKind::fresh_audio;
}

bool player_waiting(PlayerState& state) {
  if (!state.hold_at_gaps) return false;
  std::lock_guard lock(state.clock_lock);
  if (!state.playing) return false;
  const double position = position_locked(state);
  // True only inside a piece without a source, which is a gap; a position that no piece covers
  // isn't waiting.
  std::lock_guard plan_lock(state.plan_lock);
  const auto index = piece_index_at(state.plan, position);
  return index && !state.plan[*index].source;
}

FrameRef latest_frame(PlayerState& state) {
  std::lock_guard lock(state.latest_lock);
  return state.latest;
}

std::optional<double> shown_time(PlayerState& state) {
  std::lock_guard lock(state.shown_lock);
  return state.shown;
}

void play(PlayerState& state) {
  {
    std::lock_guard lock(state.clock_lock);
    if (state.playing) return;
    {
      std::lock_guard plan_lock(state.plan_lock);
      // Written as a negation so that a length that isn't a number is refused along with an empty
      // plan.
      if (!(plan_length(state.plan) > 0)) return;
    }
    state.playing = true;
    // Playing after the end starts over from 0, as a new generation. After a plain pause the
    // generation stays, and the playback loop goes on where it waits.
    if (state.ended) {
      state.ended = false;
      state.base = 0;
      ++state.generation;
      state.running = false;
    }
    // The base already holds the position reached, so the clock has to count from zero again;
    // otherwise the time spent paused would be added.
    state.started_at = std::chrono::steady_clock::now();
    renew_audio_clock_locked(state);
  }
  state.clock_signal.notify_all();
}

void pause(PlayerState& state) {
  {
    std::lock_guard lock(state.clock_lock);
    if (!state.playing) return;
    // Must come before `playing` is cleared, because position_locked answers the old base once it
    // is false. With a base of 10 and 3 s played at speed 2 the new base is 16.
    state.base = position_locked(state);
    state.playing = false;
    release_audio_clock_locked(state);
  }
  state.clock_signal.notify_all();
}

void seek(PlayerState& state, double time) {
  // Done before taking clock_lock: snapping may run a probe of the file, and the clock's other
  // users would have to wait for it.
  const double target = snap_to_frame(state, time).time;
  {
    std::lock_guard lock(state.clock_lock);
    state.ended = false;
    restart_clock_locked(state, target);
  }
  state.clock_signal.notify_all();
}

void rebase_clock(PlayerState& state, bool hold) {
  state.hold_at_gaps = hold;
  {
    std::lock_guard lock(state.clock_lock);
    // The position stays the same, but the new generation makes a wait begun under the old setting
    // return.
    restart_clock_locked(state, position_locked(state));
  }
  state.clock_signal.notify_all();
}

void set_speed(PlayerState& state, double speed) {
  // A NaN compares false with both bounds, so clamping wouldn't bring it into range.
  if (std::isnan(speed)) return;
  speed = std::clamp(speed, LOWEST_SPEED, HIGHEST_SPEED);
  {
    std::lock_guard lock(state.clock_lock);
    if (speed == state.speed) return;
    if (state.playing) {
      // Read at the old speed before the new one is set. With a base of 0 and 4 s played at speed
      // 1 the position is 4; reading it after a change to 2 would jump to 8.
      const double position = position_locked(state);
      state.speed = speed;
      restart_clock_locked(state, position);
    } else {
      // A paused position is the base alone and doesn't depend on the speed, so nothing restarts.
      state.speed = speed;
    }
  }
  state.clock_signal.notify_all();
}

void set_volume(PlayerState& state, float volume) {
  if (std::isnan(volume)) return;
  std::lock_guard lock(state.volume_lock);
  state.volume->store(std::clamp(volume, 0.0f, 1.0f));
}

void set_listener(PlayerState& state, PlayerListener listener) {
  // Declared outside the locked block, so the old listener is destroyed after the lock is released
  // and its destructor may take that lock.
  PlayerListener previous;
  {
    std::lock_guard lock(state.listener_lock);
    previous = std::exchange(state.listener, std::move(listener));
  }
}

void notify_listener(PlayerState& state, PlayerEvent event) {
  // Held during the call, so once set_listener has returned the previous listener is no longer
  // running. A listener must therefore not call set_listener itself.
  std::lock_guard lock(state.listener_lock);
  if (state.listener) state.listener(event);
}

double plan_length(PlayerState& state) {
  std::lock_guard lock(state.plan_lock);
  return plan_length(state.plan);
}

Plan current_plan(PlayerState& state) {
  std::lock_guard lock(state.plan_lock);
  return state.plan;
}

void replace_plan(PlayerState& state, Plan plan) {
  // Receives the old plan, which is freed only after both locks are released.
  Plan previous;
  {
    std::lock_guard lock(state.clock_lock);
    // Measured against the old plan, because its length caps the position.
    const double position = position_locked(state);
    bool unchanged;
    double length;
    {
      std::lock_guard plan_lock(state.plan_lock);
      const auto old_index = piece_index_at(state.plan, position);
      const auto new_index = piece_index_at(plan, position);
      // A piece that only grew keeps playing; one that now ends sooner
      // restarts too, since the playback loop plays its piece to the end it
      // read and would show what was taken out of it.
      unchanged = (!old_index && !new_index) ||
                  (old_index && new_index && same_place(state.plan[*old_index], plan[*new_index]) &&
                   plan[*new_index].end() >= state.plan[*old_index].end() - PIECE_TOLERANCE);
      previous = std::exchange(state.plan, std::move(plan));
      length = plan_length(state.plan);
    }
    // Playback that had ended restarts when the new plan reaches further than the position, so
    // that added pieces play on. A position past the new end is pulled back: 20 in a plan cut to
    // 12 restarts at 12.
    if (!unchanged || (state.ended && length > position + PIECE_TOLERANCE)) {
      state.ended = false;
      restart_clock_locked(state, std::min(position, length));
    }
    // With nothing left to play the player stops at 0 instead of waiting for a piece.
    if (length <= 0 && state.playing) {
      state.base = 0;
      state.playing = false;
      release_audio_clock_locked(state);
    }
  }
  state.clock_signal.notify_all();
}

std::optional<VideoInfo> video_info_at(PlayerState& state, double t) {
  std::optional<std::filesystem::path> source;
  {
    std::lock_guard lock(state.plan_lock);
    const auto index = piece_index_at(state.plan, t);
    if (!index) return std::nullopt;
    // Copied so that plan_lock is free during the probe in media_info, which may take long.
    source = state.plan[*index].source;
  }
  if (!source) return std::nullopt;
  const auto info = media_info(state, *source);
  if (!info) return std::nullopt;
  return info->picture;
}

std::optional<double> fps_at(PlayerState& state, double t) {
  const auto info = video_info_at(state, t);
  if (!info) return std::nullopt;
  return info->fps;
}

SnappedTime snap_to_frame(PlayerState& state, double t) {
  // A negative time or one that isn't a number takes the frame rate at 0; a gap or a file without
  // a known picture counts as 30 frames per second.
  const double fps = fps_at(state, std::isnan(t) ? 0 : std::max(t, 0.0)).value_or(30);
  std::lock_guard lock(state.plan_lock);
  return snap_time(state.plan, t, fps);
}

std::optional<MediaInfo> media_info(PlayerState& state, const std::filesystem::path& source) {
  {
    std::lock_guard lock(state.media_lock);
    if (const auto found = state.media_cache.find(source); found != state.media_cache.end())
      return found->second;
  }
  std::optional<MediaInfo> info;
  // Runs without media_lock, so two threads may probe the same file at once; the later result
  // replaces the earlier. A failed probe is stored as an empty entry and isn't tried again.
  if (auto probed = probe_playable(state.ffmpeg, source, &state.stop)) info = std::move(*probed);
  std::lock_guard lock(state.media_lock);
  state.media_cache[source] = info;
  return info;
}

double first_key_time(PlayerState& state, const std::filesystem::path& source) {
  {
    std::lock_guard lock(state.media_lock);
    if (auto known = state.first_key_times.find(source); known != state.first_key_times.end())
      return known->second;
  }
  auto key = probe_first_key_time(state.ffmpeg, source, &state.stop);
  // Without it a seek is taken as landing where it was asked.
  const double time = key && *key ? std::max(**key, 0.0) : 0.0;
  // A canceled probe says nothing about the file, so its 0 is returned but not remembered.
  if (!key && key.error().is_canceled()) return time;
  std::lock_guard lock(state.media_lock);
  state.first_key_times[source] = time;
  return time;
}

void probe_plan_sources(PlayerState& state, const Plan& plan) {
  for (const PlanPiece& piece : plan) {
    if (!piece.source || state.stop) continue;
    // The sound's seeks into such a file need its first key frame: listed
    // here, so that the sound's feeding never waits for that FFmpeg.
    const auto info = media_info(state, *piece.source);
    // `stop` is looked at again because the probe before may have taken long.
    if (info && info->seek_lands_on_key && !state.stop) first_key_time(state, *piece.source);
  }
}

void remember_media_info(PlayerState& state, const std::filesystem::path& source, MediaInfo info) {
  std::lock_guard lock(state.media_lock);
  state.media_cache[source] = std::move(info);
}

std::optional<PlaybackSnapshot> playback_snapshot(PlayerState& state) {
  // Held throughout, so generation, speed, position and plan belong to the same moment.
  std::lock_guard lock(state.clock_lock);
  PlaybackSnapshot snapshot;
  snapshot.generation = state.generation;
  snapshot.speed = state.speed;
  snapshot.position = position_locked(state);
  {
    std::lock_guard plan_lock(state.plan_lock);
    // An empty plan has no piece, and the index below is dereferenced.
    if (state.plan.empty()) return std::nullopt;
    snapshot.plan = state.plan;
  }
  snapshot.index = *piece_index_at(snapshot.plan, snapshot.position);
  return snapshot;
}

bool next_piece(PlayerState& state, PlaybackSnapshot& snapshot) {
  Plan fresh = current_plan(state);
  const auto next = next_piece_in(snapshot.plan, snapshot.index, fresh);
  // The snapshot takes the fresh plan even when no piece follows; its index then still comes from
  // the old plan.
  snapshot.plan = std::move(fresh);
  if (!next) return false;
  snapshot.index = next->index;
  snapshot.position = next->position;
  return true;
}

std::optional<PlanPiece> follow_growth(PlayerState& state, PlaybackSnapshot& snapshot) {
  // After next_piece has found nothing, the index may lie past the end of the plan it put in.
  if (snapshot.index >= snapshot.plan.size()) return std::nullopt;
  const PlanPiece& piece = snapshot.plan[snapshot.index];
  Plan fresh = current_plan(state);
  for (std::size_t index = 0; index < fresh.size(); ++index) {
    // Looks for the same piece with an end later by more than the tolerance, so rounding alone
    // doesn't count as growth. `piece` refers into the old plan and mustn't be used after the move
    // below.
    if (!same_place(fresh[index], piece) || fresh[index].end() <= piece.end() + PIECE_TOLERANCE) continue;
    snapshot.plan = std::move(fresh);
    snapshot.index = index;
    return snapshot.plan[index];
  }
  return std::nullopt;
}

void mark_started(PlayerState& state, std::uint64_t generation) {
  bool tell = false;
  {
    std::lock_guard lock(state.clock_lock);
    // A late call for an earlier generation, or a second one for this generation, changes nothing.
    if (state.generation != generation || state.running) return;
    state.running = true;
    // The system clock counts from here rather than from the restart, so the time spent preparing
    // the first picture isn't played time.
    if (state.clock_kind == ClockKind::system) state.started_at = std::chrono::steady_clock::now();
    tell = state.playing && state.clock_kind == ClockKind::system;
  }
  state.clock_signal.notify_all();
  // Called after clock_lock is released, so the listener can ask for the position.
  if (tell) notify_listener(state, PlayerEvent::started);
}

// Returns true once the position reaches `time`, and false as soon as the generation changes or
// the player stops. `time` mustn't lie past the plan's end, where the position stops.
bool wait_until(PlayerState& state, std::uint64_t generation, double time) {
  std::unique_lock lock(state.clock_lock);
  while (true) {
    if (state.generation != generation || state.stop) return false;
    if (!state.playing) {
      // Paused, it sleeps without a limit; play, seek and stopping all signal it.
      state.clock_signal.wait(lock);
      continue;
    }
    const double remaining = time - position_locked(state);
    if (remaining <= 0) return true;
    // The remaining file time is turned into real time: 0.03 s at speed 4 waits 0.0075 s, while at
    // speed 1 the cap makes it 0.01 s and the loop looks again.
    const double wall = std::min(remaining / state.speed, LONGEST_CLOCK_WAIT);
    state.clock_signal.wait_for(lock, std::chrono::duration<double>(wall));
  }
}

bool generation_current(PlayerState& state, std::uint64_t generation) {
  std::lock_guard lock(state.clock_lock);
  return state.generation == generation && !state.stop;
}

}  // namespace wq
