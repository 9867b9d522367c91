#include "desktop/player/open_player.h"

#include "desktop/player/player_time.h"
#include "desktop/player/screen.h"
#include "player/clock.h"

namespace wq {

void show_on_screen(Screen* screen, FrameRef frame) {
  if (!screen) return;
  std::lock_guard lock(screen->lock);
  if (screen->window) screen->window->show_frame(std::move(frame));
}

void stop_player(PlayerSlot& slot, OpenPlayer& open) {
  if (!open.player.state) return;
  stop_player_threads(*open.player.state);
  const PlayerFigures figures = open.player.state->counters.figures();
  slot.video_decoders_before.fetch_add(figures.decoders_started);
  slot.audio_decoders_before.fetch_add(figures.audio_decoders_started);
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
    std::lock_guard lock(slot->lock);
    if (!slot->open) return;
    PlayerState& player = *slot->open->player.state;
    if (event == PlayerEvent::frame) show_on_screen(weak_screen.lock().get(), latest_frame(player));
    const PlayerTime time = take_player_time(player);
    if (events) emit_player_time(*events, time);
  };
}

}  // namespace wq
