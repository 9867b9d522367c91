#pragma once
// The "storyboards" job thread: storyboards of every media file of a VOD
// (core/vod_library/storyboard_sources.h), one VOD at a time from the
// core state's `jobs.storyboards` queue. Each board is filled coarse to fine
// in batches of 8 keyframes, one FFmpeg run each; a board left half built
// is resumed, one made of an older version of its file is begun anew. The
// build waits between batches while the player plays something else. A VOD
// of a file on this computer takes its library picture from its board.
//
// The thread, started once the main window has shown, first tidies the
// storyboards folder and queues every VOD whose boards are missing, stale or
// unfinished; then it takes the queue.
//
// Locks: the library's write lock only while sources, the VOD or its `thumb`
// are read or stored; none while FFmpeg runs.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/error.h"

namespace wq {

struct CoreState;
class EventSink;

// Builds the VOD's storyboards; a set `stop` ends the build between
// batches (the files stay and are resumed later). A failing file is one
// line on standard error; the others go on.
void make_storyboard(CoreState& core, EventSink& events, std::int64_t vod_id, const std::atomic<bool>& stop);

// The tidying and queueing the thread does first.
void storyboards_pass(CoreState& core);

// Starts the thread; it runs for the whole program.
Result<void> start_storyboard_job(std::shared_ptr<CoreState> core, EventSink& events);

}  // namespace wq
