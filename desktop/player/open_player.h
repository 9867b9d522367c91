#pragma once
// The one open player of the program: which document it shows, the counters
// that settle races between openings, closings and plan refreshes, and what
// the player hands to the screen and the page.
//
// Lock order: `PlayerSlot::applied_lock`, then `PlayerSlot::lock`, then the
// `Screen` lock, then the screen window's own (short) lock; the library's
// write lock is never held together with `PlayerSlot::lock`. Frames are
// drawn on the screen's own thread, which holds none of these. The player calls its listener
// from its own threads under its listener lock; the listener then takes
// `PlayerSlot::lock`, so code holding that lock never takes a player's
// listener lock (the listener is set before a player is installed).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/base/events.h"
#include "core/clips/clip_record.h"
#include "player/player_state.h"

namespace wq {

struct Screen;
struct CoreState;
class ScreenWindow;

struct OpenPlayer {
  Doc doc;
  PlayerHandle player;
};

struct PlayerSlot {
  std::mutex lock;
  std::optional<OpenPlayer> open;
  // Raised when an opening starts and when a player closes: an opening that
  // later sees another value was overtaken.
  std::atomic<std::uint64_t> open_count{0};
  // Raised by every plan request; the number of the newest one applied (or
  // passed over) is `applied_plan`, under `applied_lock`.
  std::atomic<std::uint64_t> plan_count{0};
  std::mutex applied_lock;
  std::uint64_t applied_plan = 0;
  // Whether the page was told that sound has no output device: once a run.
  std::atomic<bool> told_no_sound{false};
  // Decoders that players stopped since start-up had started, for tests.
  std::atomic<std::uint64_t> video_decoders_before{0};
  std::atomic<std::uint64_t> audio_decoders_before{0};
};

// What the player's code reaches in the program. `screen` may be null (no
// display); `events` lives as long as the program.
struct PlayerWorld {
  std::shared_ptr<PlayerSlot> slot;
  std::shared_ptr<Screen> screen;
  EventSink* events = nullptr;
};

// Hands the picture (none: black) to the screen window and draws it, with
// no lock of the caller's held; nothing without a window.
void show_on_screen(Screen* screen, FrameRef frame);

// Stops a player's threads; they end by themselves and nobody waits for them.
void stop_player(PlayerSlot& slot, OpenPlayer& open);

// Closes the open player, if any, and clears the screen's picture. Never
// fails; an opening under way then fails rather than bring a player back.
void close_player(const PlayerWorld& world);

// The document the open player plays now; none while none is open or it
// is paused.
std::optional<Doc> playing_doc(PlayerSlot& slot);

// Whether the player plays a document that doesn't show the VOD: another
// VOD, or an edit none of whose pieces is of it (read under the library's
// write lock, after the slot's lock is released). An edit that can't be
// read counts as showing it.
bool plays_without_vod(PlayerSlot& slot, CoreState& core, std::int64_t vod_id);

// The listener every opened player carries: while `player` is the open
// player, each frame it presents goes to the screen and each of its events
// sends a fresh `player-time`; its events before it is installed, or after
// it was replaced or closed, are the installing's or the newer player's
// business. Holds the slot and the screen weakly, and `player` only to know
// it.
PlayerListener player_listener(const PlayerWorld& world, const PlayerState& player);

// Makes `fresh` the open player in place of the one open now (stopped),
// with the slot's lock held by the caller, and hands the screen the picture
// it has presented already: a paused player presents the picture at its
// start once, maybe before it is installed, when its listener passes it
// over. Answers the window to draw once the caller released the lock (none:
// nothing to draw).
std::shared_ptr<ScreenWindow> install_player_locked(const PlayerWorld& world, OpenPlayer fresh);

}  // namespace wq
