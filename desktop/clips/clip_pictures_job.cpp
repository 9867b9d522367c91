/*
 * Turns queued picture requests into image files: the thread's loop takes a batch, passes it on
 * with its stop flag, and reports it finished before taking the next. A picture that can't be made
 * costs only its own request, which is logged and passed over, while a missing ffmpeg ends the
 * whole batch.
 */
#include "desktop/clips/clip_pictures_job.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/clips/clip_rows.h"
#include "core/renders/clip_picture.h"
#include "core/store/paths.h"
#include "core/tools/tool_location.h"
#include "desktop/app_core/core_state.h"
#include "desktop/clips/clips_state.h"

namespace wq {
namespace fs = std::filesystem;

void make_clip_pictures(CoreState& core, const PictureBatch& batch, const std::atomic<bool>& stop) {
  const auto ffmpeg = locate_ffmpeg(bin_dir(core.paths.root));
  if (!ffmpeg) {
    std::fprintf(stderr, "clips' pictures: ffmpeg isn't installed. Wrenquill needs it to read and cut audio and video.\n");
    return;
  }
  for (const PictureRequest& request : batch.requests) {
    // Read only between pictures, so a stop lets the picture in hand be finished and put in place.
    if (stop.load()) return;
    const fs::path picture = clip_thumb_path(core.paths.root, request.clip_id);
    const fs::path temporary = picture_temporary(picture);
    auto made = make_clip_picture(*ffmpeg, request.file, temporary);
    // Declared inside the loop, so the mutex is free again before the next ffmpeg run.
    std::lock_guard lock(core.library.mutex);
    std::error_code error;
    if (!made) {
      fs::remove(temporary, error);
      std::fprintf(stderr, "clip %lld: its picture again: %s\n", static_cast<long long>(request.clip_id),
                   made.error().text().c_str());
      continue;
    }
    auto clip = get_clip(core.library.value, request.clip_id);
    // A failed look-up counts as not ready too, so in doubt the new picture is dropped.
    const bool still = clip && *clip && (*clip)->status == RenderStatus::ready && (*clip)->file_path &&
                       path_text(*(*clip)->file_path) == request.file;
    if (!still) {
      fs::remove(temporary, error);
      continue;
    }
    fs::rename(temporary, picture, error);
    if (error)
      std::fprintf(stderr, "clip %lld: its picture: %s\n", static_cast<long long>(request.clip_id),
                   error.message().c_str());
  }
}

void run_clip_pictures_job(CoreState& core, ClipsState& clips) {
  pthread_setname_np(pthread_self(), "clip pictures");
  for (;;) {
    auto taken = clips.pictures.next_job();
    if (!taken) return;
    make_clip_pictures(core, taken->entry, *taken->stop);
    clips.pictures.finish_job();
  }
}

}  // namespace wq
