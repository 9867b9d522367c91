/*
 * Turns the page's requests into calls on the shared screen window. The commands check what they
 * were sent first, then look up the screen and take its lock for as long as they use the window. A
 * run without a screen is no failure: placing and overlay requests then answer null, and the page
 * learns from the availability command that it can't play there.
 */
#include "desktop/player/screen_commands.h"

#include <span>

#include "core/base/json_text.h"
#include "desktop/commands/registry.h"
#include "desktop/player/screen.h"
#include "desktop/player/screen_request.h"

namespace wq {

namespace {

// The screen's state, or none in a run that never registered it.
std::shared_ptr<Screen> screen_of(CommandContext& context) {
  return context.env().state ? context.env().state->get<Screen>() : nullptr;
}

Result<Answer> set_screen(CommandContext& context) {
  std::optional<Rect> rect;
  // A rect that is absent, null or beyond the limits leaves `rect` empty, which hides the screen
  // below instead of failing: a width of 8192.5 hides it.
  if (context.args().has("rect")) {
    // Checked by the reader before the body ran.
    if (auto read = rect_from_json(context.args().json("rect")); read && rect_within_limits(*read))
      rect = *read;
  }
  const bool under = context.args().optional<bool>("under").value_or(false);
  std::shared_ptr<Screen> screen = screen_of(context);
  if (!screen) return Answer::null();
  std::lock_guard lock(screen->lock);
  if (!screen->window) return Answer::null();
  screen->window->set_under(under);
  // The page's rect is in CSS pixels. At a scale of 2, a 64 × 48 box becomes 128 × 96 device
  // pixels; with no scale function set, 1 is used.
  if (rect)
    screen->window->place(*rect, screen->device_scale ? screen->device_scale() : 1.0);
  else
    screen->window->hide();
  return Answer::null();
}

Result<Answer> set_screen_overlay(CommandContext& context) {
  const CommandCall& call = context.call();
  if (!call.is_raw()) return fail("Send the overlay's pixels as bytes.");
  const std::string& body = call.bytes();
  OverlayRef overlay;
  // An empty body needs no header and leaves `overlay` null, which clears the picture over the
  // video.
  if (!body.empty()) {
    const std::string* header = call.header("overlay");
    if (!header) return fail("No overlay header.");
    auto placed = placed_from_text(*header);
    if (!placed) return fail(placed.error());
    if (!rect_within_limits(placed->rect) || placed->width > SCREEN_LIMIT || placed->height > SCREEN_LIMIT)
      return fail("The overlay is larger than a screen.");
    // Four bytes a pixel: a 2 × 2 overlay needs exactly 16, so 15 are refused. The width is
    // widened first so that the product isn't worked out in 32 bits.
    if (body.size() != std::size_t{placed->width} * placed->height * 4)
      return fail("The overlay's pixels don't fill its size.");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    overlay = make_overlay(std::span(bytes, body.size()), placed->rect, placed->width, placed->height);
  }
  // Looked up only after the checks, so a malformed overlay is an error even without a screen, and
  // a refused one leaves the overlay already shown in place.
  std::shared_ptr<Screen> screen = screen_of(context);
  if (!screen) return Answer::null();
  std::lock_guard lock(screen->lock);
  if (screen->window) screen->window->set_overlay(std::move(overlay));
  return Answer::null();
}

// Whether the page may play on the screen: there is one, and this build can
// open a VOD on it (`player_open`); otherwise the page keeps its own video
// element. The registry outlives every call.
Result<Answer> player_available(CommandContext& context, const CommandRegistry& registry) {
  // Looked up at each call, so it doesn't matter whether `player_open` is registered before or
  // after these commands.
  if (!registry.find("player_open")) return Answer::of(false);
  std::shared_ptr<Screen> screen = screen_of(context);
  if (!screen) return Answer::of(false);
  std::lock_guard lock(screen->lock);
  return Answer::of(screen->window != nullptr);
}

}  // namespace

void register_screen_commands(CommandRegistry& registry) {
  // The reader returns nothing for a rect it accepts and the error's text for one it refuses. It
  // judges only the form: three numbers instead of four fail the command here, while a well-formed
  // rect beyond the limits gets through to `set_screen`.
  register_record_reader("Rect", [](const nlohmann::json& value) -> std::optional<std::string> {
    auto rect = rect_from_json(value);
    if (rect) return std::nullopt;
    return rect.error().text();
  });
  registry.add("set_screen", set_screen);
  registry.add("set_screen_overlay", set_screen_overlay);
  registry.add("player_available",
               [&registry](CommandContext& context) { return player_available(context, registry); });
  registry.add("screen_under", [](CommandContext&) -> Result<Answer> { return Answer::of(false); });
}

}  // namespace wq
