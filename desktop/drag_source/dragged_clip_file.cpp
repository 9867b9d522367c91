/*
 * Answers for one file of a drag by looking up its position in the drag's shared list, and passes
 * a start request on to the drag's shared function. The list is fetched anew for each answer, so
 * an item keeps no state that could go stale.
 */
#include "desktop/drag_source/dragged_clip_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

#include "core/library_files/media_types.h"
#include "desktop/app_core/core_state.h"

namespace wq {

// Letters are compared without case, so "clip.MP4" gives public.mpeg-4; a missing or unknown
// extension gives public.data.
std::string_view uniform_type_of(std::string_view file_name) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> types = {{
      {"mp4", "public.mpeg-4"},
      {"m4a", "public.mpeg-4-audio"},
      {"mov", "com.apple.quicktime-movie"},
      {"wav", "com.microsoft.waveform-audio"},
  }};
  const auto extension = file_extension_of(file_name);
  if (!extension) return "public.data";
  auto same_letters = [](char a, char b) {
    // The casts matter: `tolower` is undefined for a negative char.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  for (const auto& [known, type] : types)
    if (std::ranges::equal(*extension, known, same_letters)) return type;
  return "public.data";
}

DraggedClipFile::DraggedClipFile(Source source, std::shared_ptr<const DragStates> states,
                                 std::shared_ptr<const DragStartMaking> start, std::shared_ptr<JobBoard> jobs)
    : source_(std::move(source)),
      states_(std::move(states)),
      start_(std::move(start)),
      jobs_(std::move(jobs)) {}

DragFileState DraggedClipFile::state() const {
  const std::vector<DraggedFileStatus> states =
      (states_ && *states_) ? (*states_)() : std::vector<DraggedFileStatus>{};
  // The bounds test comes first because it guards the index. Without a states function the list is
  // empty, so any position reads as gone.
  if (source_.position >= states.size() || std::holds_alternative<DraggedFileGone>(states[source_.position]))
    return DragFileFailed{"That clip is gone."};
  const DraggedFileStatus& status = states[source_.position];
  if (const auto* made = std::get_if<DragFileMade>(&status)) return *made;
  if (const auto* failed = std::get_if<DragFileFailed>(&status)) return *failed;
  DragFileNotMadeYet waiting;
  // Progress stays empty, meaning unknown, unless the job's slot holds this very clip with a
  // finite figure: while it holds clip 7, an item for clip 8 shows none.
  if (source_.made_by_clips_job && jobs_) {
    auto slot = jobs_->clips_and_renders.with([](std::optional<JobProgress>& value) { return value; });
    // Unclamped: the clips job's own figure.
    if (slot && slot->id == source_.clip_id && std::isfinite(slot->progress))
      waiting.progress = slot->progress;
  }
  return waiting;
}

void DraggedClipFile::start_making() {
  // Either the pointer or the function may be empty, and calling an empty function would throw. No
  // position is passed, so the request concerns the drag as a whole.
  if (start_ && *start_) (*start_)();
}

}  // namespace wq
