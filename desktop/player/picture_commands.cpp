// The player's pictures for the page: the still of the frame on the screen
// (`player_still`), a preview of the open document at any time
// (`player_preview`) and the frame presented last, reduced for the page's
// canvas (`player_frame`). Each holds the slot's lock only to take a share
// of the player or its frame; converting and decoding run outside it.
// Nothing to show answers zero bytes, never an error.

#include <bit>
#include <cstring>

#include "desktop/commands/registry.h"
#include "desktop/player/open_player.h"
#include "desktop/player/opening.h"
#include "desktop/player/player_commands.h"
#include "player/clock.h"
#include "player/colour.h"
#include "player/picture_scale.h"
#include "player/preview.h"

namespace wq {

namespace {

static_assert(std::endian::native == std::endian::little, "the answers' numbers are written little-endian");

// Appends the value's bytes as they lie in memory: a `std::uint32_t` of 320 adds 40 01 00 00 in
// hex. Copying with `memcpy` needs no alignment, which matters when an 8-byte value follows an odd
// number of 4-byte ones.
template <typename T>
void put(std::vector<std::uint8_t>& out, T value) {
  const auto at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

Answer bytes_answer(const std::vector<std::uint8_t>& bytes) {
  return Answer::raw(std::string(bytes.begin(), bytes.end()));
}

std::shared_ptr<PlayerSlot> slot_of(CommandContext& context) {
  return context.env().state ? context.env().state->get<PlayerSlot>() : nullptr;
}

// Null stands both for a missing slot and for no open player, so callers need a single check.
FrameRef open_latest_frame(CommandContext& context) {
  auto slot = slot_of(context);
  if (!slot) return nullptr;
  std::lock_guard lock(slot->lock);
  return slot->open ? latest_frame(*slot->open->player.state) : nullptr;
}

// The answer is the width and height, 4 bytes each, then the RGB bytes at the frame's own size,
// with no scaling.
Result<Answer> player_still(CommandContext& context) {
  FrameRef frame = open_latest_frame(context);
  if (!frame) return Answer::raw({});
  std::vector<std::uint8_t> rgb;
  yuv420p_to_rgb(*frame, RgbLayout::rgb, rgb);
  // A conversion that gave no bytes answers nothing at all, rather than a header without a
  // picture.
  if (rgb.empty()) return Answer::raw({});
  std::vector<std::uint8_t> out;
  out.reserve(8 + rgb.size());
  put<std::uint32_t>(out, frame->width);
  put<std::uint32_t>(out, frame->height);
  out.insert(out.end(), rgb.begin(), rgb.end());
  return bytes_answer(out);
}

Result<Answer> player_preview(CommandContext& context) {
  const Doc doc = doc_value(context.args().json("doc"));
  const auto time = context.args().get<double>("time");
  const auto width = context.args().get<std::uint32_t>("width");
  const auto height = context.args().get<std::uint32_t>("height");
  std::shared_ptr<PlayerState> player;
  if (auto slot = slot_of(context)) {
    std::lock_guard lock(slot->lock);
    // The copied pointer keeps the player's state alive while the preview is made, even if the
    // slot lets go of it meanwhile. Another document's player is never used.
    if (slot->open && slot->open->doc == doc) player = slot->open->player.state;
  }
  if (!player) return Answer::raw({});
  std::vector<std::uint8_t> out = on_blocking_pool(context, [&] {
    std::vector<std::uint8_t> bytes;
    auto picture = preview_frame(*player, time);
    if (!picture || !picture->frame) return bytes;
    const auto [w, h] = picture_size(picture->frame->width, picture->frame->height, width, height);
    // The header is 4 + 4 + 8 + 4 = 20 bytes, then 4 per pixel: 320 × 180 gives 230,420. Widening
    // `w` first keeps the product out of 32-bit arithmetic.
    bytes.reserve(20 + std::size_t{w} * h * 4);
    put<std::uint32_t>(bytes, w);
    put<std::uint32_t>(bytes, h);
    put<double>(bytes, picture->time);
    put<std::uint32_t>(bytes, picture->exact ? 1 : 0);
    scale_to_rgba(*picture->frame, w, h, bytes);
    return bytes;
  });
  return bytes_answer(out);
}

Result<Answer> player_frame(CommandContext& context) {
  const auto since = context.args().optional<std::uint64_t>("since");
  const auto width = context.args().get<std::uint32_t>("width");
  const auto height = context.args().get<std::uint32_t>("height");
  FrameRef frame = open_latest_frame(context);
  // A caller that passes the id of the frame it already has gets zero bytes until another frame is
  // presented. Frames with a zero side stop here, before any size is worked out.
  if (!frame || (since && *since == frame->id) || frame->width == 0 || frame->height == 0)
    return Answer::raw({});
  const auto [w, h] = picture_size(frame->width, frame->height, width, height);
  std::vector<std::uint8_t> out;
  // Here the header is 4 + 4 + 8 = 16 bytes, its last 8 being the id that the caller can send back
  // as `since`. A 160 × 90 picture makes 57,616 bytes in all.
  out.reserve(16 + std::size_t{w} * h * 4);
  put<std::uint32_t>(out, w);
  put<std::uint32_t>(out, h);
  put<std::uint64_t>(out, frame->id);
  scale_to_rgba(*frame, w, h, out);
  return bytes_answer(out);
}

}  // namespace

void register_picture_commands(CommandRegistry& registry) {
  registry.add("player_still", player_still);
  registry.add("player_preview", player_preview);
  registry.add("player_frame", player_frame);
}

}  // namespace wq
