#pragma once
// Captions for the players: short lines regrouped from a transcript's timed
// words, at most 84 characters unless one word is longer, never across a
// pause of more than a second or over more than six seconds, each shown a
// little (0.6 s) past its last word unless the next caption starts first.
// A caption never takes words of two segments.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/clips/edit_timeline.h"

namespace wq {

struct Caption {
  double start = 0;
  double end = 0;
  std::string text;
  bool operator==(const Caption&) const = default;
};

// The captions of the segments, in the order they were made. A segment
// without words is one caption of its own text.
std::vector<Caption> caption_lines(const std::vector<SegmentWords>& segments);

// [{start, end, text}, ...]
nlohmann::ordered_json captions_json(const std::vector<Caption>& captions);

}  // namespace wq
