/*
 * Carries one render from the stored edit to a recorded file, in short locked steps with the slow
 * work between them. render_edit first settles a bar clip that is still current, then notes the
 * earlier file and calls `made`, which fetches footage, reads the inputs again, runs FFmpeg and
 * records the result. Back in render_edit, a failure becomes a status on the row, while a success
 * retires the earlier file. Since the edit can change or vanish whenever the lock is free, each
 * locked step reads afresh what it relies on.
 */
#include "desktop/edits/edit_render.h"

#include <chrono>
#include <filesystem>
#include <mutex>

#include "core/base/file_facts.h"
#include "core/clips/clip_content.h"
#include "core/clips/clip_events.h"
#include "core/clips/clip_files.h"
#include "core/clips/edit_state.h"
#include "core/clips/render_rows.h"
#include "core/clips/revision_check.h"
#include "core/library_files/leftovers.h"
#include "core/renders/clip_export.h"
#include "core/renders/edit_answer.h"
#include "core/renders/edit_segments.h"
#include "core/renders/render_pieces.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/store/transaction_scope.h"
#include "core/tools/tool_location.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/footage_env.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

constexpr const char* NO_FFMPEG =
    "ffmpeg isn't installed. Wrenquill needs it to read and cut audio and video.";

// What the last look before FFmpeg found, under the write lock.
struct RenderInputs {
  int64_t revision = 0;
  std::string made_of;
  std::vector<RenderSegment> segments;
  std::vector<Chapter> chapters;
};

// "edit-progress" and the job list's slot, at most every 250 ms.
class EditProgress {
 public:
  EditProgress(CoreState& core, EventSink& events, int64_t id) : core_(core), events_(events), id_(id) {}
  // Reports that come too early are dropped, not queued, and the clock starts at construction.
  // With calls at 100, 240 and 260 ms only the last is sent, and the next can go out from 510 ms.
  // The last fraction may therefore never be sent; the end of a render is told by its status.
  void report(double fraction) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    nlohmann::ordered_json payload;
    payload["id"] = id_;
    payload["progress"] = fraction;
    events_.emit("edit-progress", payload);
    core_.jobs.progress(core_.jobs.clips_and_renders, id_, fraction);
  }

 private:
  CoreState& core_;
  EventSink& events_;
  int64_t id_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// A link doesn't count, even one that leads to a regular file, and neither does a path whose facts
// can't be read.
bool is_regular_file_itself(const fs::path& path) {
  const auto facts = own_file_facts(path);
  return facts && facts->is_regular && !facts->is_link;
}

}  // namespace

Result<void> render_edit(CoreState& core, EventSink& events, FootageSlot& slot, int64_t id,
                         const std::atomic<bool>& stop) {
  const FootageDownloadEnv footage = footage_download_env(events, core, slot);
  const fs::path bin = bin_dir(core.paths.root);
  // Reads the library, so call it with the write lock held, after the status it should announce is
  // set.
  auto announce = [&](LibraryDb& db) { announce_edit_and_clip(events, db, id, export_encoding(core)); };

  // A bar clip whose render still fits and whose file is there needs no run.
  {
    std::lock_guard lock(core.library.mutex);
    LibraryDb& db = core.library.value;
    WQ_TRY(const auto bar, is_bar_clip(db, id));
    // No value means there is nothing to render for this id, which ends the job without an error.
    if (!bar) return {};
    if (*bar) {
      WQ_TRY(const auto state, load_edit_state(db, id, export_encoding(core)));
      if (state && state->current && state->file_path && is_regular_file_itself(*state->file_path)) {
        WQ_CHECK(set_render_status(db, id, RenderStatus::ready, std::nullopt, std::nullopt, std::nullopt));
        announce(db);
        return {};
      }
    }
  }

  // Does the slow part and returns the new file. Every early return in it, a stop included,
  // reaches the one place below that writes the failure to the row, so nothing here sets an error
  // status.
  auto made = [&]() -> Result<fs::path> {
    const auto ffmpeg = locate_ffmpeg(bin);
    std::vector<FootageNeed> needs;
    bool has_video = true;
    {
      // The status turns to cutting before the check for FFmpeg, so the page sees the job start
      // even if it fails at once. These pieces serve only to find missing footage and whether
      // there is video; what gets rendered is read later.
      std::lock_guard lock(core.library.mutex);
      LibraryDb& db = core.library.value;
      WQ_CHECK(set_render_status(db, id, RenderStatus::cutting, std::nullopt, std::nullopt, std::nullopt));
      announce(db);
      WQ_TRY(const auto pieces, load_pieces_marking_holes(footage.places, db, id));
      needs = pieces_needing_footage(footage.places, db, pieces);
      has_video = edit_has_video(db, pieces);
    }
    if (!ffmpeg) return fail(NO_FFMPEG);
    // Settled once and recorded with the file below, so the row names the encoding this run used
    // even if the settings change meanwhile.
    WQ_TRY(const ClipEncoding encoding,
           render_encoding(settings_path(core.paths.app_data_dir), bin, *ffmpeg, has_video));
    for (const FootageNeed& need : needs)
      WQ_CHECK(fetch_footage(footage, need.vod_id, need.start, need.end, std::nullopt, stop, [](double) {}));

    RenderInputs inputs;
    {
      // Read again because the edit may have changed during the downloads. Revision, fingerprint,
      // chapters and segments must come from this one hold of the lock, so that they describe the
      // same state of the edit.
      std::lock_guard lock(core.library.mutex);
      LibraryDb& db = core.library.value;
      WQ_TRY(const auto state, load_edit_state(db, id, export_encoding(core)));
      WQ_TRY(const auto revision, clip_revision(db, id));
      if (!state || !revision) return fail("That edit is gone.");
      inputs.revision = *revision;
      WQ_TRY(const auto pieces, load_pieces_marking_holes(footage.places, db, id));
      WQ_TRY(inputs.made_of, made_of_json(db, id, state->title, pieces));
      WQ_TRY(inputs.chapters, edit_chapters(db, id, pieces));
      WQ_TRY(inputs.segments, edit_render_segments(footage.places, db, pieces));
      // Pieces can exist and still leave no segment, as when a one-second piece has its whole
      // length struck.
      if (inputs.segments.empty()) return fail("There's nothing in this edit to render.");
    }
    EditProgress progress(core, events, id);
    // The name is always "<id>-<make>.<extension>", the next make for the
    // extension the probed streams call for, so the outcome can be recorded.
    const OutputFor output_for = [&](std::string_view extension) -> Result<fs::path> {
      // Takes the lock itself, so render_pieces has to run without it.
      std::lock_guard lock(core.library.mutex);
      WQ_TRY(fs::path planned, render_make(core.library.value, id, extension));
      forget_leftover(planned);
      return planned;
    };
    WQ_TRY(fs::path file, render_pieces({*ffmpeg, &stop, [&](double f) { progress.report(f); }},
                                        inputs.segments, inputs.chapters, encoding, output_for));
    std::lock_guard lock(core.library.mutex);
    LibraryDb& db = core.library.value;
    // One transaction: a reader never sees the new file with the old
    // encoding or fingerprint, and a failure leaves the row on the file
    // before (the new one, then referred to by nothing, goes).
    auto recorded = in_transaction(db.conn, sql::TransactionKind::immediate, [&]() -> Result<void> {
      // Records the revision read before FFmpeg ran, not the one now, so a change made during the
      // run isn't taken as part of this file.
      WQ_CHECK(set_render_status(db, id, RenderStatus::ready, file, std::nullopt, inputs.revision));
      WQ_CHECK(set_render_made_of(db, id, inputs.made_of));
      WQ_CHECK(set_render_encoding(db, id, encoding));
      return {};
    });
    if (!recorded) {
      delete_or_remember(file);
      return fail(std::move(recorded.error()));
    }
    return file;
  };
  // The file of the render before, retired once a new one is in place.
  std::optional<fs::path> earlier;
  {
    // Has to be read before `made` runs, since that puts the new file in the row. For edit 7 going
    // from 7-1.mp4 to 7-2.mp4, this keeps 7-1.mp4.
    std::lock_guard lock(core.library.mutex);
    auto state = load_edit_state(core.library.value, id, export_encoding(core));
    if (state && *state) earlier = (*state)->file_path;
  }
  auto rendered = made();

  std::lock_guard lock(core.library.mutex);
  LibraryDb& db = core.library.value;
  if (!rendered) {
    // A stop puts the row back to waiting, other failures keep their sentence. Either way the
    // function succeeds, because the outcome has been recorded.
    if (rendered.error().is_canceled())
      WQ_CHECK(set_render_status(db, id, RenderStatus::waiting, std::nullopt, std::nullopt, std::nullopt));
    else
      WQ_CHECK(set_render_status(db, id, RenderStatus::error, std::nullopt, rendered.error().text(),
                                 std::nullopt));
    announce(db);
    return {};
  }
  // The lock was free between recording and here, so the edit may have been deleted; its new file
  // then has no owner and goes.
  WQ_TRY(const auto revision, clip_revision(db, id));
  const bool exists = revision.has_value();
  if (!exists) delete_or_remember(*rendered);
  // Only a file inside the clips folder is retired, and never the one just made.
  if (earlier && exists && path_within(*earlier, clips_dir(core.paths.root)) && *earlier != *rendered) {
    // When this is true the earlier file is left in place and only the mark is reset; otherwise it
    // is discarded, with regard to whether the job list holds the id.
    WQ_TRY(const bool for_good, render_handed_out_level(db, id));
    if (for_good)
      WQ_CHECK(reset_render_handed_out(db, id));
    else
      WQ_CHECK(discard_clip_render(db, id, *earlier, core.jobs.is_held(id)));
  }
  announce(db);
  tidy_leftovers();
  return {};
}

}  // namespace wq
