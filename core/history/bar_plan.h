#pragma once
// What undoing or redoing a step does to a clip bar. Three lists of the bar's
// shown clips are compared: the side of the step that is left (L), the side
// that is restored (T) and the bar as it is now (C). Only what the step
// changed is applied, so clips added or changed since, by other steps, stay.
// A clip of one list stands for a clip of another when it has its id or,
// failing that, the same item tree and marks (clips made anew by an earlier
// restore have new ids).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/history/doc_snapshot.h"

namespace wq {

struct BarAction {
  enum class Kind {
    replace,   // give the clip the target's title, items and marks
    retitle,   // give the clip the target's title
    remove,    // take the clip off the bar
    recreate,  // bring the clip back, or make it anew with the target's content
  };
  Kind kind = Kind::replace;
  int64_t clip = 0;        // replace, retitle, remove
  BarClipSnapshot target;  // replace, recreate
  std::string title;       // retitle
};

// The actions for the clips of T in order, then those for the clips of L.
std::vector<BarAction> plan_bar_changes(const std::vector<BarClipSnapshot>& left,
                                        const std::vector<BarClipSnapshot>& target,
                                        const std::vector<BarClipSnapshot>& current);

// The ids of C with the clips that stand for those of T put in T's order
// within the places they take; other clips keep their places. None when the
// order is already that.
std::optional<std::vector<int64_t>> target_bar_order(const std::vector<BarClipSnapshot>& target,
                                                     const std::vector<BarClipSnapshot>& current);

}  // namespace wq
