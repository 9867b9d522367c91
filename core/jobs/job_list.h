#pragma once
// The page's job list: clips and edits being made, VODs being erased and
// files being received, the running job of each group first with its
// progress. Built from what the queues hold, the progress each kind's job
// last reported, and the library's titles; an entry whose row or title
// cannot be read is left out.

#include <cmath>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/enum_names.h"
#include "core/store/library_db.h"

namespace wq {

enum class JobKind { clip, edit, erase, receive };

inline constexpr EnumName<JobKind> job_kind_names[] = {{"clip", JobKind::clip},
                                                       {"edit", JobKind::edit},
                                                       {"erase", JobKind::erase},
                                                       {"receive", JobKind::receive}};

// The progress a kind's job last reported: its id and a fraction (NaN while
// not known). It stays until the next job of the kind starts.
struct JobProgress {
  int64_t id = 0;
  double progress = std::nan("");
};

struct JobEntry {
  JobKind kind = JobKind::clip;
  int64_t id = 0;
  std::string label;
  bool running = false;
  std::optional<double> progress;

  bool operator==(const JobEntry&) const = default;
};

// One queue's side of the list.
struct JobGroup {
  std::optional<int64_t> running;
  std::vector<int64_t> waiting;  // front to back
  std::optional<JobProgress> slot;
};

struct ReceiveProgress {
  int64_t id = 0;
  std::string name;
  std::optional<uint64_t> expected;  // bytes
  uint64_t received = 0;
};

// `held` tells whether a drag holds a clip (a hidden clip on a bar is listed
// only then).
std::vector<JobEntry> job_list_snapshot(LibraryDb& reader, const JobGroup& clips, const JobGroup& erase,
                                        const std::function<bool(int64_t)>& held,
                                        const std::vector<ReceiveProgress>& receives);

nlohmann::ordered_json job_list_json(const std::vector<JobEntry>& entries);

}  // namespace wq
