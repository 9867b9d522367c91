#pragma once
// The storyboard picture of a moment of a VOD or an edit, for the timeline's
// hover (`storyboard_frame`): the media file that plays the moment, the time
// inside it, its storyboard, and in it the picture to show. Nothing is made
// here: a storyboard missing, stale or still growing moves its VOD to the
// front of the storyboards queue, and the answer is what the file holds now.
//
// Two caches stay between calls: the storyboards read so far (at most 32;
// all are dropped when a 33rd is wanted), each following its file as it
// grows; and each edit's plan, used for 2 s while the edit's revision stays.
// Lock order: the plans' lock, then the library's write lock (both released
// before) the boards' lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/clips/clip_record.h"
#include "core/footage/footage_lookup.h"
#include "core/storyboards/storyboard_files.h"
#include "player/timeline.h"

namespace wq {

struct CoreState;

struct StoryboardPlan {
  std::optional<std::int64_t> revision;
  Plan pieces;
  std::map<std::int64_t, std::int64_t> vod_of_item;
  std::chrono::steady_clock::time_point made;
};

struct StoryboardCaches {
  std::mutex boards_lock;
  std::map<std::filesystem::path, StoryboardIndex> open_storyboards;
  std::mutex plans_lock;
  std::map<std::int64_t, StoryboardPlan> storyboard_plans;
};

// The answer: the time the picture shows in the document's time (an f64,
// little-endian) and its JPEG bytes; empty when there is none.
std::string storyboard_frame_at(CoreState& core, StoryboardCaches& caches, const FootagePlaces& places,
                                Doc doc, double time, double within);

}  // namespace wq
