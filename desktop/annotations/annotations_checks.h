#pragma once
// Asking the file host whether a VOD has annotations, and remembering the
// answer on the VOD: the setting that allows the program to ask on its own,
// the one ask and its stored answer, the check after a VOD was added or its
// details were asked again (one per VOD at a time), and the library's check
// through the annotations filter.
//
// No library lock is held while a request is under way.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/annotations_import/file_host.h"
#include "core/base/events.h"
#include "desktop/app_core/core_state.h"

namespace wq {

// `ask_for_annotations` of settings.json, read on every call.
bool asks_for_annotations(const CoreState& core);

// HEAD of the VOD's annotations file, then its answer stored and the `vod`
// event sent; a failed ask stores nothing. A request that failed is a
// transient error in the words `failure_at_host` gives, naming the host.
Result<FileHostAnswer> ask_host_for_vod_annotations(CoreState& core, EventSink& events, int64_t vod_id,
                                                    std::string_view platform, std::string_view platform_id);

// The VODs whose check runs now; a second check of one of them isn't started.
class ChecksInFlight {
 public:
  // False when the VOD's check already runs.
  bool begin(int64_t vod_id);
  void end(int64_t vod_id);

 private:
  std::mutex mutex_;
  std::set<int64_t> running_;
};

// The check after an add (`recheck` false) or after the VOD's details were
// asked again (`recheck` true), on the calling thread: when the setting
// allows, asks the host, and sends `annotations-found` when there is
// something to offer. Failures end it quietly. Ends the VOD's entry in
// `checks` last.
void check_vod_annotations(CoreState& core, EventSink& events, ChecksInFlight& checks, int64_t vod_id,
                           const std::string& platform, const std::string& platform_id, bool recheck);

// Whether a VOD of this site can have annotations on the file host.
bool can_have_annotations(std::string_view platform);

}  // namespace wq
