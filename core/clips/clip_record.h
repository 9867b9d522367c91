#pragma once
// A clip (or edit) as the front end sees it: its first piece, title, render
// state and the bar it sits on. Positions here are seconds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clips/clip_encoding.h"

namespace wq {

// The bar a clip sits on: a VOD's (its whole clip's) or an edit's.
struct ClipBar {
  enum class Kind { vod, edit };
  Kind kind = Kind::vod;
  int64_t id = 0;  // the VOD id for a VOD bar, the edit's clip id for an edit bar
  bool operator==(const ClipBar&) const = default;
};

struct ClipRecord {
  int64_t id = 0;
  int64_t vod_id = 0;  // the VOD of the first piece
  double start = 0;
  double end = 0;  // 0 for an open end
  std::string title;
  RenderStatus status = RenderStatus::waiting;
  std::optional<std::filesystem::path> file_path;
  std::optional<std::string> error;
  bool shown = true;
  int64_t revision = 0;
  std::optional<ClipBar> bar;
  double length = 0;
  std::optional<ClipEncoding> encoding;
  // One unstruck piece of the VOD whose bar the clip sits on.
  bool plain = false;
};

}  // namespace wq
