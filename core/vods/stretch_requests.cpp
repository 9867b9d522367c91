/*
 * Checks requested ranges, writes stretches as JSON, and decides which stretches go back in line
 * or are queued anew. Requeueing has two paths: while the VOD has open stretches it changes just
 * their status, and with none it works out the uncovered gaps from the done ones. New rows go
 * through queue_stretch, which answers with a matching request already in line instead of adding a
 * second. The functions that write open no transaction themselves, so a failure midway leaves the
 * earlier writes to the caller's transaction, if there is one.
 */
#include "core/vods/stretch_requests.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/store/row_reader.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/stretch_steps.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_progress.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// JSON has no infinity or NaN, so both become null, like a missing value.
nlohmann::ordered_json finite_or_null(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

bool file_exists(const std::optional<std::string>& path) {
  std::error_code error;
  return path && fs::exists(*path, error) && !fs::is_directory(*path, error);
}

// A stretch with no recorded model counts as outdated, an imported one as current.
bool current_model(const std::optional<std::string>& model) {
  if (!model) return false;
  if (*model == "imported") return true;
  return std::ranges::any_of(CURRENT_SPEECH_MODELS, [&](const char* id) { return *model == id; });
}

}  // namespace

nlohmann::ordered_json stretch_record_json(const StretchRecord& stretch) {
  nlohmann::ordered_json json;
  json["id"] = stretch.id;
  json["vod_id"] = stretch.vod_id;
  json["start"] = finite_or_null(stretch.start);
  json["end"] = finite_or_null(stretch.end);
  json["status"] = std::string(status_name(stretch.status));
  json["progress"] = finite_or_null(stretch.progress);
  json["reached"] = finite_or_null(stretch.reached);
  json["error"] = text_or_null(stretch.error);
  json["model"] = text_or_null(stretch.model);
  return json;
}

std::optional<std::string> refuse_stretch(const VodRecord& vod, double start, std::optional<double> end) {
  if (!vod.listed) return "That VOD is gone.";
  if (!std::isfinite(start) || start < 0) return "That stretch is empty.";
  if (end && (!std::isfinite(*end) || !(*end > start))) return "That stretch is empty.";
  // An unknown or zero duration lets any start through. The end isn't compared with the duration.
  if (vod.duration && *vod.duration > 0 && !(start < *vod.duration))
    return "That stretch is past the end of the VOD.";
  return std::nullopt;
}

Result<void> requeue_vod_stretches(LibraryDb& db, int64_t vod_id, std::initializer_list<VodStatus> statuses) {
  WQ_TRY(const auto open, list_open_stretches(db, vod_id));
  if (!open.empty()) {
    WQ_TRY(const auto vod_audio, vod_audio_file(db, vod_id));
    const bool vod_audio_present = file_exists(vod_audio);
    for (const StretchRecord& stretch : open) {
      if (std::ranges::find(statuses, stretch.status) == statuses.end()) continue;
      const bool ready = vod_audio_present || file_exists(stretch.audio_file);
      const double progress = stretch.status == VodStatus::paused ? stretch.progress : 0;
      WQ_CHECK(set_stretch_status(db, stretch.id, ready ? VodStatus::ready : VodStatus::queued, progress,
                                  std::nullopt));
    }
    // Returns even when no open stretch had a wanted status, so gaps are not queued beside open
    // work.
    return {};
  }
  WQ_TRY(const auto vod, get_vod(db, vod_id));
  if (!vod) return {};
  WQ_TRY(const auto stretches, list_stretches(db, vod_id));
  std::vector<std::pair<double, std::optional<double>>> gaps;
  // Done ranges 0 to 100 and 200 to 300 in a VOD of 400 s give the gaps 100 to 200 and 300 to the
  // end.
  double covered = 0;
  for (const auto& [start, end] : transcribed_ranges(stretches)) {
    if (start > covered + 0.5) gaps.emplace_back(covered, start);
    covered = std::max(covered, end);
  }
  // With no duration the tail is queued, unless an open-ended done range has already made
  // `covered` infinite.
  const double limit = vod->duration ? *vod->duration : std::numeric_limits<double>::infinity();
  if (limit > covered + 0.5) gaps.emplace_back(covered, std::nullopt);
  for (const auto& [start, end] : gaps) WQ_CHECK(queue_stretch(db, vod_id, start, end));
  return {};
}

Result<void> queue_retranscription(LibraryDb& db, int64_t vod_id, bool outdated_only) {
  WQ_TRY(const auto open, list_open_stretches(db, vod_id));
  for (const StretchRecord& stretch : open)
    if (stretch.status == VodStatus::error)
      WQ_CHECK(db.conn.run("DELETE FROM stretches WHERE id = ?1", stretch.id));
  WQ_CHECK(set_vod_note(db, vod_id, std::nullopt));
  if (!outdated_only) {
    WQ_CHECK(queue_stretch(db, vod_id, 0, std::nullopt));
    return {};
  }
  WQ_TRY(const auto stretches, list_stretches(db, vod_id));
  // Walks a list read before the loop, so the rows queued here don't feed it.
  for (const StretchRecord& stretch : stretches)
    if (stretch.status == VodStatus::done && !current_model(stretch.model))
      WQ_CHECK(queue_stretch(db, vod_id, stretch.start, stretch.end));
  return {};
}

}  // namespace wq
