#pragma once
// The clips subsystem's own state: the clip pictures job's queue of batches
// (one per listing that found ready clips without a picture) and the render
// files whose picture was asked for in this run, so each is asked for once.
// Lock order: the library's locks before `pending_picture_files`.

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/base/job_queue.h"
#include "desktop/app_core/locked.h"

namespace wq {

struct PictureRequest {
  int64_t clip_id = 0;
  std::string file;  // the clip's render file, as its record gives it
  bool operator==(const PictureRequest&) const = default;
};

// The requests of one listing, in list order; `id` tells batches apart.
struct PictureBatch {
  int64_t id = 0;
  std::vector<PictureRequest> requests;
};
inline int64_t job_entry_id(const PictureBatch& batch) {
  return batch.id;
}

struct ClipsState {
  WorkQueue<PictureBatch> pictures;
  Locked<std::set<std::string>> pending_picture_files;
  std::atomic<int64_t> next_batch{1};
  // Each thread starts once per run.
  std::atomic<bool> clips_started{false};
  std::atomic<bool> pictures_started{false};
};

}  // namespace wq
