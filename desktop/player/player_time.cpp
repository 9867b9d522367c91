/*
 * Reads the player into one numbered snapshot, writes a snapshot as JSON and sends it to the page
 * as an event. Taking and sending are separate steps, so a caller can also use a snapshot without
 * an event. Whatever is thrown while sending stops here and never reaches the caller.
 */
#include "desktop/player/player_time.h"

#include <atomic>
#include <cmath>

#include "player/clock.h"

namespace wq {

namespace {

std::atomic<std::uint64_t> snapshots{0};

nlohmann::ordered_json number_or_null(std::optional<double> value) {
  // An empty optional, a NaN and an infinity all become null, so the page can't tell them apart.
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

}  // namespace

PlayerTime take_player_time(PlayerState& player) {
  PlayerTime out;
  // fetch_add gives the value before the addition, so the first snapshot is 1, and 0 stays the
  // mark of a PlayerTime that was never taken.
  out.seq = snapshots.fetch_add(1) + 1;
  out.time = player_position(player);
  out.playing = player_is_playing(player);
  out.running = player_clock_advancing(player);
  out.speed = player_speed(player);
  out.shown = shown_time(player);
  out.waiting = player_waiting(player);
  out.fps = fps_at(player, out.shown ? *out.shown : player_position(player));
  return out;
}

nlohmann::ordered_json player_time_json(const PlayerTime& time) {
  nlohmann::ordered_json out;
  out["seq"] = time.seq;
  out["time"] = number_or_null(time.time);
  out["playing"] = time.playing;
  out["running"] = time.running;
  out["speed"] = number_or_null(time.speed);
  out["shown"] = number_or_null(time.shown);
  out["waiting"] = time.waiting;
  out["fps"] = number_or_null(time.fps);
  return out;
}

void emit_player_time(EventSink& events, const PlayerTime& time) {
  try {
    events.emit("player-time", player_time_json(time));
  } catch (...) {
    // The page misses one snapshot; the next one carries the same facts.
  }
}

void emit_no_sound(EventSink& events) {
  try {
    events.emit("sound-missing", kNoSoundSentence);
  } catch (...) {
    // The page plays on without the sentence.
  }
}

}  // namespace wq
