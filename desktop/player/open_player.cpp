#include "desktop/player/open_player.h"

#include <algorithm>

#include "core/clips/clip_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/player/player_time.h"
#include "desktop/player/screen.h"
#include "player/clock.h"

namespace wq {

namespace {

// Hands the frame to the screen window, none without one; drawing it is left
// to the caller, once it holds no lock.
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

PlayerListener player_listener(const PlayerWorld& world) {
  std::weak_ptr<PlayerSlot> weak_slot = world.slot;
  std::weak_ptr<Screen> weak_screen = world.screen;
  EventSink* events = world.events;
  return [weak_slot, weak_screen, events](PlayerEvent event) {
    std::shared_ptr<PlayerSlot> slot = weak_slot.lock();
    if (!slot) return;
    // The frame is handed over under the slot's lock, so a player closed
    // meanwhile hands nothing after the close cleared the screen; the swap
    // comes after the lock is released, so that transport commands and the
    // screen's placing on the main thread never wait for it.
    std::shared_ptr<ScreenWindow> window;
    {
      std::lock_guard lock(slot->lock);
      if (!slot->open) return;
      PlayerState& player = *slot->open->player.state;
      // Told on the first event after the sound thread found no device, also
      // when that happened before this listener was installed.
      if (player.no_sound_output.load() && !slot->told_no_sound.exchange(true) && events)
        emit_no_sound(*events);
      if (event == PlayerEvent::no_sound) return;
      if (event == PlayerEvent::frame)
        window = hand_to_screen(weak_screen.lock().get(), latest_frame(player));
      const PlayerTime time = take_player_time(player);
      if (events) emit_player_time(*events, time);
    }
    if (window) window->draw();
  };
}

}  // namespace wq
