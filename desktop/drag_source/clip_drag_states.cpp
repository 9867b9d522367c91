#include "desktop/drag_source/clip_drag_states.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/base/file_facts.h"
#include "core/clips/clip_handout.h"
#include "core/clips/clip_rows.h"
#include "core/clips/render_rows.h"
#include "core/store/paths.h"
#include "desktop/app_core/core_state.h"

namespace wq {
namespace fs = std::filesystem;

std::unique_lock<std::mutex> lock_briefly(std::mutex& mutex) {
  std::unique_lock lock(mutex, std::defer_lock);
  auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return lock;
}

DraggedFileStatus clip_file_state(LibraryDb& db, int64_t id) {
  auto clip = get_clip(db, id);
  if (!clip) return DragFileFailed{clip.error().text()};
  if (!*clip) return DragFileFailed{"That clip is gone."};
  switch ((*clip)->status) {
    case RenderStatus::waiting:
    case RenderStatus::cutting:
      return DragFileNotMadeYet{};
    case RenderStatus::error:
      return DragFileFailed{(*clip)->error.value_or("unknown error")};
    case RenderStatus::ready:
      break;
  }
  if (!(*clip)->file_path || !is_existing_file(*(*clip)->file_path))
    return DragFileFailed{"Its file is gone."};
  return DragFileMade{(*clip)->file_path->string()};
}

std::vector<DraggedFileStatus> clip_drag_states(CoreState& core, const std::vector<DraggedClip>& clips) {
  std::vector<DraggedFileStatus> states;
  for (const DraggedClip& clip : clips) {
    auto lock = lock_briefly(core.library.mutex);
    if (!lock.owns_lock()) {
      states.push_back(DragFileNotMadeYet{});
      continue;
    }
    LibraryDb& db = core.library.value;
    DraggedFileStatus state = clip_file_state(db, clip.id);
    if (const auto* made = std::get_if<DragFileMade>(&state)) {
      fs::path handed = made->path;
      auto linked = unique_handout_path(core.paths.root, clip.id, made->path, clip.name, false);
      if (linked)
        handed = *linked;
      else
        std::fprintf(stderr, "clip %lld: handing out its file as %s: %s\n", static_cast<long long>(clip.id),
                     clip.name.c_str(), linked.error().text().c_str());
      if (!folder_contains(handed, clip_dir(core.paths.root, clip.id))) {
        if (auto noted = hand_out_render(db, clip.id); !noted)
          std::fprintf(stderr, "clip %lld: noting its file handed out: %s\n", static_cast<long long>(clip.id),
                       noted.error().text().c_str());
      }
      state = DragFileMade{handed.string()};
    }
    states.push_back(std::move(state));
  }
  return states;
}

}  // namespace wq
