/*
 * Reduces a VOD's stretches to the single state shown for it. The stretches that aren't done are
 * collected first, and from them come the current stretch, the number waiting and the done
 * stretches excused from being outdated. Coverage is worked out separately from the transcribed
 * ranges, and decides the status only when no stretch is current.
 */
#include "core/vods/vod_progress.h"

#include <cmath>

namespace wq {
namespace {

// Running beats waiting, waiting beats paused, paused beats failed. Within a group the lowest id
// wins whichever status it has, but among errors the highest id wins, so the newest failure is
// shown. This relies on `open` being in id order.
const StretchRecord* current_stretch(const std::vector<const StretchRecord*>& open) {
  auto first_with = [&](std::initializer_list<VodStatus> statuses) -> const StretchRecord* {
    for (const StretchRecord* stretch : open)
      for (VodStatus status : statuses)
        if (stretch->status == status) return stretch;
    return nullptr;
  };
  if (auto* running = first_with({VodStatus::downloading, VodStatus::transcribing})) return running;
  if (auto* waiting = first_with({VodStatus::queued, VodStatus::ready})) return waiting;
  if (auto* paused = first_with({VodStatus::paused})) return paused;
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if ((*it)->status == VodStatus::error) return *it;
  return nullptr;
}

TranscribedState transcribed_state(const std::vector<StretchRecord>& stretches,
                                   std::optional<double> duration) {
  const auto ranges = transcribed_ranges(stretches);
  if (ranges.empty()) return TranscribedState::none;
  // Only the first range can cover everything; a second one means there is a gap.
  const auto& [start, end] = ranges.front();
  // Half a second of slack: for 3600 s an end of 3599.6 is enough, 3599.4 is not. With no
  // duration, only a range without an end reaches it.
  const bool reaches_end = duration ? end >= *duration - 0.5 : std::isinf(end) && end > 0;
  return start <= 0.5 && reaches_end ? TranscribedState::all : TranscribedState::some;
}

bool is_current_model(const std::optional<std::string>& model) {
  // No recorded model counts as an old one.
  if (!model) return false;
  if (*model == "imported") return true;
  for (const char* current : CURRENT_SPEECH_MODELS)
    if (*model == current) return true;
  return false;
}

// A done stretch whose words will be replaced by an open request over it
// does not count towards staleness.
bool lies_inside_open_stretch(const StretchRecord& done, const std::vector<const StretchRecord*>& open) {
  // One request must cover the whole done stretch; two that cover it together don't count. A done
  // stretch without an end needs a request without an end, so 0 to 1000 doesn't cover "from 10
  // on".
  for (const StretchRecord* stretch : open) {
    if (stretch->start > done.start) continue;
    if (!stretch->end) return true;
    if (done.end && *stretch->end >= *done.end) return true;
  }
  return false;
}

bool is_outdated(const std::vector<StretchRecord>& stretches, const std::vector<const StretchRecord*>& open,
                 bool has_segments) {
  if (stretches.empty() || !has_segments) return false;
  for (const StretchRecord& stretch : stretches) {
    // An unfinished stretch counts once it has words: starting at 0, reached 50 counts and reached
    // 0 doesn't.
    const bool counts = stretch.status == VodStatus::done
                            ? !lies_inside_open_stretch(stretch, open)
                            : stretch.reached && *stretch.reached > stretch.start;
    if (counts && !is_current_model(stretch.model)) return true;
  }
  return false;
}

}  // namespace

VodProgress derive_vod_progress(const std::vector<StretchRecord>& stretches, std::optional<double> duration,
                                bool has_segments) {
  // Points into `stretches`, so it must not outlive this call.
  std::vector<const StretchRecord*> open;
  for (const StretchRecord& stretch : stretches)
    if (stretch.status != VodStatus::done) open.push_back(&stretch);

  VodProgress result;
  result.transcribed = transcribed_state(stretches, duration);
  const StretchRecord* current = current_stretch(open);
  if (current) {
    result.status = current->status;
    result.progress = current->progress;
    result.stretch = current->id;
    if (current->status == VodStatus::error) result.error = current->error;
  } else {
    const bool all = result.transcribed == TranscribedState::all;
    result.status = all ? VodStatus::done : VodStatus::none;
    result.progress = all ? 1.0 : 0.0;
  }
  // Failed and paused requests count as waiting too: a paused one that is current beside two
  // errors gives 2.
  result.waiting = open.size() - (current ? 1 : 0);
  result.outdated = is_outdated(stretches, open, has_segments);
  return result;
}

}  // namespace wq
