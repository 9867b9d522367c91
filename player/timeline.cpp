/*
 * Builds plans and answers questions about them: which piece lies at a time, where a seek lands
 * and what plays next. Seeking and moving on both rest on the same lookup by time. Ends are
 * compared with a tolerance, so rounding in sums of seconds leaves no sliver pieces.
 */
#include "player/timeline.h"

#include <algorithm>
#include <cmath>

#include "player/frame.h"

namespace wq {

double plan_length(const Plan& plan) {
  return plan.empty() ? 0 : plan.back().end();
}

std::optional<std::size_t> piece_index_at(const Plan& plan, double t) {
  if (plan.empty()) return std::nullopt;
  for (std::size_t index = 0; index < plan.size(); ++index)
    if (plan[index].end() - PIECE_TOLERANCE > t) return index;
  return plan.size() - 1;
}

Plan build_plan(double duration, const std::vector<FootagePiece>& footage) {
  Plan plan;
  double cursor = 0;
  const auto black = [&](double from, double to) {
    plan.push_back(PlanPiece{.start = from, .length = to - from});
  };
  for (const FootagePiece& piece : footage) {
    const double until = std::min(piece.end, duration);
    const double from = std::max(piece.start, cursor);
    // Also catches footage wholly before the cursor or past the duration, where the difference is
    // negative. The cursor stays put, so no gap appears.
    if (until - from < PIECE_TOLERANCE) continue;
    if (from - cursor >= PIECE_TOLERANCE) black(cursor, from);
    // Footage from 30 to 60 with origin 25, cut at a cursor of 40, starts at 40 with media start
    // 15.
    plan.push_back(PlanPiece{.source = std::filesystem::path(piece.location),
                             .offset = piece.origin,
                             .start = from,
                             .length = until - from,
                             .media_start = from - piece.origin});
    cursor = until;
  }
  if (duration - cursor >= PIECE_TOLERANCE) black(cursor, duration);
  return plan;
}

namespace {

bool same_media(const PlanPiece& a, const PlanPiece& b) {
  if (a.source.has_value() != b.source.has_value()) return false;
  if (!a.source) return true;
  return a.offset == b.offset && *a.source == *b.source;
}

}  // namespace

bool same_piece(const PlanPiece& a, const PlanPiece& b) {
  return a.start == b.start && a.length == b.length && a.media_start == b.media_start && a.item == b.item &&
         same_media(a, b);
}

bool same_place(const PlanPiece& a, const PlanPiece& b) {
  return a.start == b.start && a.media_start == b.media_start && same_media(a, b);
}

SnappedTime snap_time(const Plan& plan, double t, double fps) {
  fps = usable_fps(fps);
  const double x = std::isnan(t) ? 0 : std::max(t, 0.0);
  // 31/30 s times 30 fps may come out just under 31; the tolerance keeps the floor from falling to
  // frame 30.
  double grid = std::floor(x * fps + PIECE_TOLERANCE) / fps;
  grid = std::min(grid, plan_length(plan));
  if (const auto index = piece_index_at(plan, x)) {
    const PlanPiece& piece = plan[*index];
    // At 4 fps, 10.2 falls to 10. If its piece starts at 10.1, the time becomes 10.1 and the grid
    // stays 10.
    if (piece.source && x >= piece.start && grid < piece.start) return {piece.start, grid};
  }
  return {grid, grid};
}

std::optional<NextPiece> next_piece_in(const Plan& plan, std::size_t index, const Plan& fresh) {
  if (index >= plan.size()) return std::nullopt;
  const double boundary = plan[index].end();
  const auto next = piece_index_at(fresh, boundary);
  if (!next) return std::nullopt;
  const PlanPiece& piece = fresh[*next];
  // The lookup answers the last piece even past its end, so this check is what notices that the
  // plan is over.
  if (boundary + PIECE_TOLERANCE >= piece.end()) return std::nullopt;
  return NextPiece{*next, std::max(piece.start, boundary)};
}

}  // namespace wq
