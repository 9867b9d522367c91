// Planning a bar's restore from the left, target and current lists, and
// putting the target's clips back into their order.

#include "core/history/bar_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wq {
namespace {

// A shown bar clip of one piece of VOD 1 over [start, start + 1) seconds.
BarClipSnapshot clip(int64_t id, int64_t start, std::string title = "t") {
  BarClipSnapshot made;
  made.id = id;
  ContentItem piece;
  piece.vod_id = 1;
  // The start tells two made clips apart by content: those with the same start match under any id
  // or title.
  piece.start = start;
  piece.end = start + 1;
  made.content.items.push_back(piece);
  // Copied here first, since the next line moves the string away.
  made.content.title = title;
  made.title = std::move(title);
  return made;
}

// "replace 4", "retitle 2 u", "remove 3", "recreate 5".
std::vector<std::string> described(const std::vector<BarAction>& plan) {
  std::vector<std::string> out;
  for (const BarAction& action : plan) {
    switch (action.kind) {
      case BarAction::Kind::replace:
        out.push_back("replace " + std::to_string(action.clip));
        break;
      case BarAction::Kind::retitle:
        out.push_back("retitle " + std::to_string(action.clip) + " " + action.title);
        break;
      case BarAction::Kind::remove:
        out.push_back("remove " + std::to_string(action.clip));
        break;
      case BarAction::Kind::recreate:
        // A recreate action leaves `clip` at 0, so the id is read from the target it carries.
        out.push_back("recreate " + std::to_string(action.target.id));
        break;
    }
  }
  return out;
}

TEST(BarPlan, AppliesOnlyWhatTheStepChanged) {
  struct Case {
    const char* what;
    std::vector<BarClipSnapshot> left, target, current;
    std::vector<std::string> plan;
  };
  // Each case lists left, target and current, then the plan expected. In the case of the clip
  // changed since, clip 1 is the same in left and target, so its new range and title on the bar
  // cause no action and only clip 2 is removed.
  const std::vector<Case> cases = {
      {"a deleted clip comes back", {clip(1, 0)}, {clip(1, 0), clip(2, 5)}, {clip(1, 0)}, {"recreate 2"}},
      {"an added clip goes", {clip(1, 0), clip(2, 5)}, {clip(1, 0)}, {clip(1, 0), clip(2, 5)}, {"remove 2"}},
      {"a clip made anew under another id is found by content",
       {clip(1, 0), clip(2, 5)},
       {clip(1, 0)},
       {clip(1, 0), clip(9, 5)},
       {"remove 9"}},
      {"a rename is taken back without touching the render",
       {clip(1, 0, "new")},
       {clip(1, 0, "old")},
       {clip(1, 0, "new")},
       {"retitle 1 old"}},
      {"a changed range is replaced", {clip(1, 7)}, {clip(1, 0)}, {clip(1, 7)}, {"replace 1"}},
      {"a clip the step left alone stays as it is now, even changed since",
       {clip(1, 0), clip(2, 5)},
       {clip(1, 0)},
       {clip(1, 3, "later"), clip(2, 5)},
       {"remove 2"}},
      {"a clip already gone needs no removal", {clip(1, 0), clip(2, 5)}, {clip(1, 0)}, {clip(1, 0)}, {}},
  };
  // Whole plans are compared, so an extra action or another order fails too, and the case's text
  // says which one it was.
  for (const Case& each : cases)
    EXPECT_EQ(described(plan_bar_changes(each.left, each.target, each.current)), each.plan) << each.what;
}

TEST(BarPlan, TargetOrderKeepsLaterClipsInTheirPlaces) {
  // The step moved 1 behind 2; 3 came after it. Undo puts 1 before 2 again.
  const auto order = target_bar_order({clip(1, 0), clip(2, 5)}, {clip(2, 5), clip(3, 9), clip(1, 0)});
  // Stops the test here if there is no order, since the next line dereferences it.
  ASSERT_TRUE(order);
  // Clips 1 and 2 hold the first and third places of the bar 2, 3, 1. Those places are filled in
  // the target's order, 1 then 2, while 3 keeps the middle.
  EXPECT_EQ(*order, (std::vector<int64_t>{1, 3, 2}));
  // Here the places already hold 1 and 2 in that order, so the answer is none and not an equal
  // list.
  EXPECT_FALSE(target_bar_order({clip(1, 0), clip(2, 5)}, {clip(1, 0), clip(3, 9), clip(2, 5)}));
}

}  // namespace
}  // namespace wq
