/*
 * Works out the actions that restore a clip bar, and the order its clips should have, without
 * changing the bar itself. Clips are paired across the lists by id first and by content second.
 * Clips of the target lead to retitle, replace or recreate, and clips found only on the left side
 * lead to remove.
 */
#include "core/history/bar_plan.h"

#include <algorithm>

namespace wq {
namespace {

using Clips = std::vector<BarClipSnapshot>;

const BarClipSnapshot* with_id(const Clips& clips, int64_t id) {
  auto found = std::ranges::find(clips, id, &BarClipSnapshot::id);
  return found == clips.end() ? nullptr : &*found;
}

// The first clip of `within` with the content of `clip` whose id no clip of
// `others` other than `clip` itself has.
const BarClipSnapshot* like(const Clips& within, const BarClipSnapshot& clip, const Clips& others) {
  // Equal content alone isn't enough when a bar holds twins. With target clips 1 and 2 alike and
  // only 2 on the bar, the search for 1 skips 2 because the target's own clip 2 claims it, so 1 is
  // recreated.
  for (const BarClipSnapshot& candidate : within) {
    if (!same_tree_and_marks(candidate.content, clip.content)) continue;
    const bool claimed = std::ranges::any_of(
        others, [&](const BarClipSnapshot& other) { return &other != &clip && other.id == candidate.id; });
    if (!claimed) return &candidate;
  }
  return nullptr;
}

const BarClipSnapshot* standing_for(const Clips& within, const BarClipSnapshot& clip, const Clips& others) {
  if (const BarClipSnapshot* same = with_id(within, clip.id)) return same;
  return like(within, clip, others);
}

bool same_clip(const BarClipSnapshot& a, const BarClipSnapshot& b) {
  return a.title == b.title && same_tree_and_marks(a.content, b.content);
}

}  // namespace

std::vector<BarAction> plan_bar_changes(const Clips& left, const Clips& target, const Clips& current) {
  std::vector<BarAction> plan;
  for (const BarClipSnapshot& t : target) {
    // Left and target agree, so the step didn't touch this clip, and what later steps did to it
    // stands, even its removal.
    if (const BarClipSnapshot* l = standing_for(left, t, target); l && same_clip(*l, t)) continue;
    if (const BarClipSnapshot* c = with_id(current, t.id)) {
      if (same_clip(*c, t)) continue;
      if (same_tree_and_marks(c->content, t.content))
        plan.push_back({BarAction::Kind::retitle, t.id, {}, t.title});
      else
        plan.push_back({BarAction::Kind::replace, t.id, t, {}});
      continue;
    }
    // The content is equal here, so only the title can differ. The action names the id on the bar,
    // not the target's old one.
    if (const BarClipSnapshot* c = like(current, t, target)) {
      if (c->title != t.title) plan.push_back({BarAction::Kind::retitle, c->id, {}, t.title});
      continue;
    }
    plan.push_back({BarAction::Kind::recreate, 0, t, {}});
  }
  for (const BarClipSnapshot& l : left) {
    if (with_id(target, l.id) || like(target, l, left)) continue;
    if (const BarClipSnapshot* c = standing_for(current, l, left))
      plan.push_back({BarAction::Kind::remove, c->id, {}, {}});
  }
  return plan;
}

std::optional<std::vector<int64_t>> target_bar_order(const Clips& target, const Clips& current) {
  std::vector<int64_t> wanted;
  // Two target clips alike in content can both find the same clip of the bar; its id is taken
  // once, so `wanted` has no more ids than there are places to fill.
  for (const BarClipSnapshot& t : target)
    if (const BarClipSnapshot* c = standing_for(current, t, target);
        c && std::ranges::find(wanted, c->id) == wanted.end())
      wanted.push_back(c->id);
  std::vector<int64_t> order;
  size_t next = 0;
  for (const BarClipSnapshot& c : current)
    order.push_back(std::ranges::find(wanted, c.id) != wanted.end() ? wanted[next++] : c.id);
  const bool same = std::ranges::equal(order, current, {}, {}, &BarClipSnapshot::id);
  if (same) return std::nullopt;
  return order;
}

}  // namespace wq
