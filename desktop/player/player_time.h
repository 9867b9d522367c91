#pragma once
// The player's time as the page follows it: a snapshot of the position, the
// play state, the speed, the shown frame and its frame rate, numbered by one
// process-wide counter so that the page can drop a snapshot older than one
// it has already seen (answers and `player-time` events race each other).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/base/events.h"
#include "player/player_state.h"

namespace wq {

struct PlayerTime {
  std::uint64_t seq = 0;
  double time = 0;
  bool playing = false;
  bool running = false;  // the clock is advancing
  double speed = 1;
  std::optional<double> shown;  // timeline time of the frame presented last
  bool waiting = false;         // playing over a gap while holding for footage
  std::optional<double> fps;    // of the picture under the shown frame, else the position
};

// Takes the next snapshot of the player. Callers hold the open player's
// lock, so the snapshot and its event belong to one player.
PlayerTime take_player_time(PlayerState& player);

// {seq, time, playing, running, speed, shown, waiting, fps}; a number that
// is not finite is written as null.
nlohmann::ordered_json player_time_json(const PlayerTime& time);

// Sends `player-time` to the page; a failure is dropped.
void emit_player_time(EventSink& events, const PlayerTime& time);

// Sends `sound-missing` with kNoSoundSentence: the player plays without
// sound, since the sound system has no output device. A failure is dropped.
inline constexpr const char* kNoSoundSentence =
    "No sound output device was found, so videos play without sound.";
void emit_no_sound(EventSink& events);

}  // namespace wq
