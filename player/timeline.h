#pragma once
// The plan of what a player plays: pieces laid end to end on the player's
// timeline, each a stretch of one media file or black and silent (a gap).
//
// Times are seconds as 64-bit floats: timeline time from the start of the
// plan, file time inside a media file. A timeline time t inside a piece shows
// the file time `media_start` + (t − `start`). Every builder keeps the pieces
// in order, each starting where the one before ends (within 1e-6 s), none
// shorter than 1e-6 s, the first at 0. Everything here is pure; the player's
// own plan and its locks are in clock.h.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/footage/footage_lookup.h"

namespace wq {

// The tolerance of every comparison at the ends of pieces.
inline constexpr double PIECE_TOLERANCE = 1e-6;

struct PlanPiece {
  std::optional<std::int64_t> item{};             // the edit piece it plays; none in VOD plans
  std::optional<std::filesystem::path> source{};  // the file (or loopback address); none: black
  double offset = 0;                              // where the file's time 0 lies on the VOD's timeline
  double start = 0;                               // where the piece begins on the timeline
  double length = 0;                              // its duration on the timeline
  double media_start = 0;                         // the file time shown at `start`

  double end() const { return start + length; }
  // Every field equal; paths compare component by component.
  bool operator==(const PlanPiece&) const = default;
};

using Plan = std::vector<PlanPiece>;

// The end of the last piece; 0 for an empty plan.
double plan_length(const Plan& plan);

// The piece at t: the first whose end − 1e-6 lies after t, else the last one;
// none for an empty plan.
std::optional<std::size_t> piece_index_at(const Plan& plan, double t);

// The plan of a VOD of `duration` seconds from its footage (in timeline
// order): overlapping footage is cut where the piece before ended, footage
// past the duration is cut there, and every hole of 1e-6 s or more is black.
Plan build_plan(double duration, const std::vector<FootagePiece>& footage);

// Whether two pieces play the same thing: equal start, length, media start
// and item, both black or both the same source at the same offset.
bool same_piece(const PlanPiece& a, const PlanPiece& b);

// Whether a piece under the playhead goes on playing when a plan is replaced:
// as `same_piece`, but the length and item may differ (a piece that grew
// keeps playing).
bool same_place(const PlanPiece& a, const PlanPiece& b);

// A seek target on the frame grid of `fps` frames per second: `grid` is the
// frame time at or before max(t, 0), kept inside the plan; `time` is the
// grid time, or the start of the piece at t when the grid step would leave a
// piece with a source backwards.
struct SnappedTime {
  double time = 0;
  double grid = 0;
};
SnappedTime snap_time(const Plan& plan, double t, double fps);

// Where playback goes after the piece `index` of `plan`: the piece at its end
// in `fresh` (the player's current plan, so that pieces appended meanwhile
// count) and the position there. None when the plan is over.
struct NextPiece {
  std::size_t index = 0;
  double position = 0;
};
std::optional<NextPiece> next_piece_in(const Plan& plan, std::size_t index, const Plan& fresh);

}  // namespace wq
