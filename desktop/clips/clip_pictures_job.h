#pragma once
// The "clip pictures" job thread: makes the pictures that the clip listings
// found missing, one batch at a time. Each picture is written under its
// temporary name without any lock held, then moved into place under the
// library's write lock only while the clip still has that ready render
// file, so a clip cut again or removed meanwhile keeps no stale picture.

#include <atomic>

namespace wq {

struct CoreState;
struct ClipsState;
struct PictureBatch;

// Runs batches until the pictures queue closes.
void run_clip_pictures_job(CoreState& core, ClipsState& clips);
// One batch, as the thread runs it.
void make_clip_pictures(CoreState& core, const PictureBatch& batch, const std::atomic<bool>& stop);

}  // namespace wq
