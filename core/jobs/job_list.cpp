/*
 * Builds the page's job list by ordering the ids of each queue, looking up their titles and
 * attaching progress, then turns the entries into JSON. Clips and edits come first, then erasures,
 * then receives. An id that yields no title is skipped without stopping the rest.
 */
#include "core/jobs/job_list.h"

#include <algorithm>
#include <set>

#include "core/clips/clip_content.h"
#include "core/clips/clip_rows.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace {

// The group's running id first, then its waiting ids, each once.
std::vector<std::pair<int64_t, bool>> group_order(const JobGroup& group) {
  std::vector<std::pair<int64_t, bool>> order;
  std::set<int64_t> seen;
  // `seen` also covers the running id: running 5 with waiting 5, 7, 7 gives (5, true), (7, false).
  if (group.running && seen.insert(*group.running).second) order.emplace_back(*group.running, true);
  for (int64_t id : group.waiting)
    if (seen.insert(id).second) order.emplace_back(id, false);
  return order;
}

// The slot outlives its job, so its id must match the running one or a new job would show the old
// one's progress. NaN is refused before the clamp, which would let it through; 1.2 becomes 1.0.
std::optional<double> running_progress(const JobGroup& group, int64_t id, bool running) {
  if (!running || !group.slot || group.slot->id != id || !std::isfinite(group.slot->progress))
    return std::nullopt;
  return std::clamp(group.slot->progress, 0.0, 1.0);
}

std::optional<JobEntry> clip_entry(LibraryDb& reader, int64_t id, const std::function<bool(int64_t)>& held) {
  // A failed read and a missing row both drop the entry. A clip that isn't on a bar is listed as
  // an edit without asking whether it is shown.
  auto on_bar = is_bar_clip(reader, id);
  if (!on_bar || !*on_bar) return std::nullopt;
  if (!**on_bar) {
    auto title = clip_title(reader, id);
    if (!title || !*title) return std::nullopt;
    return JobEntry{JobKind::edit, id, **title, false, std::nullopt};
  }
  auto clip = get_clip(reader, id);
  if (!clip || !*clip) return std::nullopt;
  // An empty `held` counts as no drag; calling it would throw.
  if (!(*clip)->shown && !(held && held(id))) return std::nullopt;
  return JobEntry{JobKind::clip, id, (*clip)->title, false, std::nullopt};
}

}  // namespace

std::vector<JobEntry> job_list_snapshot(LibraryDb& reader, const JobGroup& clips, const JobGroup& erase,
                                        const std::function<bool(int64_t)>& held,
                                        const std::vector<ReceiveProgress>& receives) {
  std::vector<JobEntry> list;
  for (const auto& [id, running] : group_order(clips)) {
    auto entry = clip_entry(reader, id, held);
    if (!entry) continue;
    entry->running = running;
    entry->progress = running_progress(clips, id, running);
    list.push_back(std::move(*entry));
  }
  for (const auto& [id, running] : group_order(erase)) {
    auto vod = get_vod(reader, id);
    if (!vod || !*vod) continue;
    list.push_back({JobKind::erase, id, (*vod)->title, running, running_progress(erase, id, running)});
  }
  for (const ReceiveProgress& receive : receives) {
    std::optional<double> progress;
    // A missing or zero total gives no progress, which also avoids dividing by zero. 50 of 200
    // bytes gives 0.25, and more bytes than expected stay at 1.0.
    if (receive.expected && *receive.expected != 0)
      progress =
          std::min(1.0, static_cast<double>(receive.received) / static_cast<double>(*receive.expected));
    list.push_back({JobKind::receive, receive.id, receive.name, true, progress});
  }
  return list;
}

nlohmann::ordered_json job_list_json(const std::vector<JobEntry>& entries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const JobEntry& entry : entries) {
    nlohmann::ordered_json json;
    json["kind"] = std::string(enum_name(job_kind_names, entry.kind));
    json["id"] = entry.id;
    json["label"] = entry.label;
    json["running"] = entry.running;
    // Unknown progress is written as null, so each entry has the same five keys.
    json["progress"] = entry.progress ? nlohmann::ordered_json(*entry.progress) : nullptr;
    list.push_back(std::move(json));
  }
  return list;
}

}  // namespace wq
