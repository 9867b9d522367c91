#include "desktop/player/open_player.h"

#include <algorithm>

#include "core/clips/clip_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/player/player_time.h"
#include "desktop/player/screen.h"
#include "player/clock.h"

namespace wq {

namespace {

// Hands the frame to the screen window, none without one; asking for its
// draw is left to the caller, once it holds no lock.
std::shared_ptr<ScreenWindow> hand_to_screen(Screen* screen, FrameRef frame) {
  if (!screen) return nullptr;
  std::shared_ptr<ScreenWindow> window;
  {
    std::lock_guard lock(screen->lock);
    window = screen->window;
  }
  if (window) window->hand_frame(std::move(frame));
  return window;
}

}  // namespace

void show_on_screen(Screen* screen, FrameRef frame) {
  if (auto window = hand_to_screen(screen, std::move(frame))) window->draw();
}

void stop_player(PlayerSlot& slot, OpenPlayer& open) {
  if (!open.player.state) return;
  stop_player_threads(*open.player.state);
  const PlayerFigures figures = open.player.state->counters.figures();
  slot.video_decoders_before.fetch_add(figures.decoders_started);
  slot.audio_decoders_before.fetch_add(figures.audio_decoders_started);
}

std::optional<Doc> playing_doc(PlayerSlot& slot) {
  std::lock_guard lock(slot.lock);
  if (!slot.open || !slot.open->player.state || !player_is_playing(*slot.open->player.state))
    return std::nullopt;
  return slot.open->doc;
}

bool plays_without_vod(PlayerSlot& slot, CoreState& core, std::int64_t vod_id) {
  const auto doc = playing_doc(slot);
  if (!doc) return false;
  if (doc->kind == Doc::Kind::vod) return doc->id != vod_id;
  auto pieces = core.library.with([&](LibraryDb& library) { return clip_item_tree(library, doc->id); });
  if (!pieces) return false;
  return std::ranges::none_of(*pieces, [&](const TreePiece& piece) { return piece.vod_id == vod_id; });
}

void close_player(const PlayerWorld& world) {
  world.slot->open_count.fetch_add(1);
  {
    std::lock_guard lock(world.slot->lock);
    if (world.slot->open) {
      stop_player(*world.slot, *world.slot->open);
      world.slot->open.reset();
    }
  }
  show_on_screen(world.screen.get(), nullptr);
}

namespace {

// Told once a run, on the first event after the sound thread found no
// device, also when that happened before the player was installed.
void tell_no_sound_locked(PlayerSlot& slot, PlayerState& player, EventSink* events) {
  if (player.no_sound_output.load() && !slot.told_no_sound.exchange(true) && events) emit_no_sound(*events);
}

}  // namespace

PlayerListener player_listener(const PlayerWorld& world, const PlayerState& player) {
  std::weak_ptr<PlayerSlot> weak_slot = world.slot;
  std::weak_ptr<Screen> weak_screen = world.screen;
  EventSink* events = world.events;
  const PlayerState* own = &player;
  return [weak_slot, weak_screen, events, own](PlayerEvent event) {
    std::shared_ptr<PlayerSlot> slot = weak_slot.lock();
    if (!slot) return;
    // The frame is handed over under the slot's lock, so a player closed
    // meanwhile hands nothing after the close cleared the screen, and one
    // not installed yet leaves its picture to the installing, which looks
    // under the same lock; the screen's thread draws it.
    std::shared_ptr<ScreenWindow> window;
    {
      std::lock_guard lock(slot->lock);
      if (!slot->open || slot->open->player.state.get() != own) return;
      PlayerState& player = *slot->open->player.state;
      tell_no_sound_locked(*slot, player, events);
      if (event == PlayerEvent::no_sound) return;
      if (event == PlayerEvent::frame)
        window = hand_to_screen(weak_screen.lock().get(), latest_frame(player));
      // Black, with the page's overlay (a caption) still drawn over it. When
      // the pictures ended, the last one stays: only the time is told.
      if (event == PlayerEvent::no_picture) window = hand_to_screen(weak_screen.lock().get(), nullptr);
      const PlayerTime time = take_player_time(player);
      if (events) emit_player_time(*events, time);
    }
    if (window) window->draw();
  };
}

std::shared_ptr<ScreenWindow> install_player_locked(const PlayerWorld& world, OpenPlayer fresh) {
  PlayerSlot& slot = *world.slot;
  if (slot.open) stop_player(slot, *slot.open);
  slot.open = std::move(fresh);
  PlayerState& player = *slot.open->player.state;
  tell_no_sound_locked(slot, player, world.events);
  // A player presents its picture once it is made, latest first and its
  // listener after: what it presented before this lock was taken, its
  // listener passed over and is here now; what it presents later, its
  // listener hands over itself.
  FrameRef presented = latest_frame(player);
  if (!presented) return nullptr;
  return hand_to_screen(world.screen.get(), std::move(presented));
}

}  // namespace wq
