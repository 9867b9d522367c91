#pragma once
// One decoded picture and the picture facts of a media file.
//
// A `Frame` is planar YUV 4:2:0: the Y plane (width × height bytes), then the
// U plane and the V plane (⌈width/2⌉ × ⌈height/2⌉ bytes each), rows back to
// back. Frames are made once by a decoder's reader thread and then only read:
// the queues, the player's latest frame, the screen and the commands share
// them by reference count (`FrameRef`), never copying the pixels.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace wq {

// The colour matrix codes a frame carries.
inline constexpr std::uint8_t MATRIX_BT601 = 0;
inline constexpr std::uint8_t MATRIX_BT709 = 1;
inline constexpr std::uint8_t MATRIX_BT2020 = 2;

struct Frame {
  std::unique_ptr<std::uint8_t[]> pixels;
  std::size_t size = 0;  // bytes of `pixels`: frame_byte_size(width, height)
  std::uint64_t id = 0;  // from a process-wide counter, one per decoded frame
  double time = 0;       // seconds inside the source file
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool full_range = false;  // samples use 0–255 (else the limited "tv" range)
  std::uint8_t matrix = MATRIX_BT601;

  std::span<const std::uint8_t> bytes() const { return {pixels.get(), size}; }
};

using FrameRef = std::shared_ptr<const Frame>;

// The picture facts of a file, as the media probe found them. The size is
// the picture's as shown: turned upright and at the width its pixels' shape
// gives, which is what the decoder writes.
struct VideoInfo {
  double fps = 30;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool full_range = false;
  std::uint8_t matrix = MATRIX_BT601;
  std::uint8_t turns = 0;  // quarter turns clockwise from the stored picture to the shown one

  bool operator==(const VideoInfo&) const = default;
};

inline std::size_t frame_byte_size(std::uint32_t width, std::uint32_t height) {
  const std::size_t chroma = (std::size_t{width} + 1) / 2 * ((std::size_t{height} + 1) / 2);
  return std::size_t{width} * height + 2 * chroma;
}

// Whether a frame's pixels hold its three planes in full.
inline bool frame_is_whole(const Frame& frame) {
  return frame.pixels && frame.size >= frame_byte_size(frame.width, frame.height);
}

// The frame rate to compute with: a rate that is 0, negative or not finite
// (a broken probe, a caller's mistake) counts as 30.
inline double usable_fps(double fps) {
  return std::isfinite(fps) && fps > 0 ? fps : 30.0;
}

}  // namespace wq
