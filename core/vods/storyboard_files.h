#pragma once
// What the video commands and the VOD erase do to a VOD's storyboards: the
// storyboards job's queue holds VOD ids (its builder takes them from the
// front); a VOD whose video goes leaves that queue, and its storyboard files
// go unless the file each was made from is still there.
//
// A storyboard file ("WQSB", little-endian) begins with its version (1), the
// length and UTF-8 text of its key (the path of the media file it was made
// from, at most 64 KiB), the source's size and modified time, the pictures'
// width and height, the interval between pictures (above 0), the number of
// slots (1 to 3,600) and the source's duration; its pictures follow.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/error.h"
#include "core/jobs/job_queue.h"

namespace wq {

// The key of a storyboard file: the path of the media it was made from.
// Fails with "not a storyboard of this version" or "not a storyboard", or
// with the read error.
Result<std::string> storyboard_source(const std::filesystem::path& file);

// Takes the VOD out of the storyboards queue; a build of it under way is
// stopped and waited for, at most 20 s (then a line goes to standard error).
// Hold no lock the build needs while calling it.
void unqueue_vod(WorkQueue<int64_t>& storyboards, int64_t vod_id);

// Takes the VOD out of the queue (a build under way is stopped, not waited
// for), deletes its storyboard files that can't be read or whose source
// file is gone, and queues the VOD once so what is left is built again.
void drop_vod_storyboards(WorkQueue<int64_t>& storyboards, const std::filesystem::path& root, int64_t vod_id);

}  // namespace wq
