#pragma once
// A clip (or edit) as the front end sees it: its first piece, title, render
// state and the bar it sits on. Positions here are seconds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clips/clip_encoding.h"

namespace wq {

// A document the user opens: a VOD, or a clip of the clips table that is
// not a VOD's whole clip (an edit, or a bar clip opened on its own). Every
// VOD's whole clip and every edit owns a bar, so the bar a clip sits on is
// named by a document too.
struct Doc {
  enum class Kind { vod, edit };
  Kind kind = Kind::vod;
  int64_t id = 0;  // the VOD id for a VOD, the clip id for an edit
  auto operator<=>(const Doc&) const = default;
};
using ClipBar = Doc;

struct ClipRecord {
  int64_t id = 0;
  int64_t vod_id = 0;  // the VOD of the first piece
  double start = 0;
  double end = 0;  // an open end reads as the VOD's duration (0 when unknown)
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

// The document whose undo history a change of the clip goes to: the owner of
// its bar, or its VOD when it sits on none.
inline Doc document_of(const ClipRecord& clip) {
  return clip.bar ? *clip.bar : Doc{Doc::Kind::vod, clip.vod_id};
}

}  // namespace wq
