/*
 * Makes the render files of clips, one queued id at a time: a pasted clip may get a copy of a
 * finished file, an edit goes to the render hook, and a plain bar clip is cut here. A run reads
 * its plan under the library mutex, does the slow file work without it, then locks again and
 * compares the clip with the plan before recording the result. A clip whose content changed
 * meanwhile keeps the new file but is queued once more.
 */
#include "desktop/clips/clips_job.h"

#include <pthread.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/base/file_facts.h"
#include "core/clips/clip_content.h"
#include "core/clips/clip_events.h"
#include "core/clips/clip_files.h"
#include "core/clips/clip_job_rows.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_state.h"
#include "core/clips/render_rows.h"
#include "core/clips/revision_check.h"
#include "core/history/doc_snapshot.h"
#include "core/library_files/leftovers.h"
#include "core/renders/clip_export.h"
#include "core/renders/clip_picture.h"
#include "core/renders/cut_clip.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/store/transaction_scope.h"
#include "core/tools/tool_location.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/footage_env.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

constexpr const char* NO_FFMPEG =
    "ffmpeg isn't installed. Wrenquill needs it to read and cut audio and video.";

void say(int64_t id, const Error& error) {
  std::fprintf(stderr, "clip %lld: %s\n", static_cast<long long>(id), error.text().c_str());
}

// What the first look at a plain clip found, under the write lock.
struct CutPlan {
  // The row as first read. Its start and end go with the later writes, which report nothing
  // written when the clip has changed since.
  ClipRecord clip;
  bool audio_only = false;
  std::optional<FoundFootage> source;
  // What the clip was made of at the first look. It is compared with a fresh value after the cut
  // to notice a change made meanwhile.
  std::string made_of;
};

// The new picture of a clip from its new render, written under the clips
// job's own temporary name and moved into place whole, under the write lock
// (which `lock` holds again on return) and only while the clip still has
// that render: a clip deleted meanwhile gets no picture back.
void make_picture(CoreState& core, std::unique_lock<std::mutex>& lock, const fs::path& ffmpeg, int64_t id,
                  const fs::path& render) {
  const fs::path picture = clip_thumb_path(core.paths.root, id);
  // The pictures thread uses the name without "cut" and may be working on the same clip, so the
  // two never write into one file.
  const fs::path temporary = picture_temporary(picture, "cut");
  auto made = make_clip_picture(ffmpeg, render, temporary);
  // The caller must have released the lock: ffmpeg has run without it, and locking a unique_lock
  // that is already held throws.
  lock.lock();
  std::error_code error;
  if (!made) {
    std::fprintf(stderr, "clip %lld: its picture: %s\n", static_cast<long long>(id),
                 made.error().text().c_str());
    fs::remove(temporary, error);
    // The old picture goes as well, since it shows the render before this one.
    fs::remove(picture, error);
    return;
  }
  auto clip = get_clip(core.library.value, id);
  // A row without a file compares unequal to the path too, so it also ends here.
  if (!clip || !*clip || (*clip)->file_path != render) {
    fs::remove(temporary, error);
    return;
  }
  fs::rename(temporary, picture, error);
  if (error) {
    std::fprintf(stderr, "clip %lld: its picture: %s\n", static_cast<long long>(id), error.message().c_str());
    fs::remove(temporary, error);
  }
}

// A clip made by pasting a copied clip whose render was finished gets a copy
// of that file instead of a new cut, while the file and the clip's pieces are
// still what was copied. False sends the clip on to the ordinary run.
bool copy_pending_render(CoreState& core, EventSink& events, int64_t id, const ReadyFile& ready) {
  const auto facts = file_facts(ready.path);
  // Either difference means the file isn't the one that was copied, and the clip gets an ordinary
  // cut instead.
  if (!facts || facts->size != ready.size || facts->modified != ready.modified) return false;
  struct Plan {
    bool single = false;
    fs::path output;
    std::string made_of;
    std::optional<int64_t> revision;
  };
  // The answer has three forms: an error or an empty optional sends the clip to the ordinary run,
  // a Plan with an empty output means there is nothing to do, and a filled Plan is carried out
  // below.
  auto planned = [&]() -> Result<std::optional<Plan>> {
    std::lock_guard lock(core.library.mutex);
    LibraryDb& db = core.library.value;
    WQ_TRY(const auto clip, get_clip(db, id));
    if (!clip || clip->status == RenderStatus::ready) return std::optional<Plan>(Plan{});
    WQ_TRY(const auto content, read_clip_content(db, id));
    if (!content) return std::optional<Plan>(Plan{});
    if (!same_pieces(content->items, ready.items)) return std::optional<Plan>();
    const std::string dotted = ready.path.extension().string();
    // The dot is cut off, ".mp4" becoming "mp4". An empty extension is passed as it is, because
    // substr(1) on an empty string would throw.
    const auto extension = usable_extension(dotted.empty() ? dotted : dotted.substr(1));
    if (!extension) return fail("a clip's file has an extension");
    Plan plan;
    // One piece that comes from a vod and has nothing struck is recorded by its start and end;
    // other content is recorded by its revision.
    plan.single = content->items.size() == 1 && content->items[0].vod_id && content->items[0].struck.empty();
    WQ_TRY(plan.output, render_make(db, id, *extension));
    WQ_TRY(plan.made_of, clip_made_of(db, id));
    WQ_TRY(plan.revision, clip_revision(db, id));
    return std::optional(std::move(plan));
  }();
  if (!planned) {
    std::fprintf(stderr, "clip %lld: copying its file: %s\n", static_cast<long long>(id),
                 planned.error().text().c_str());
    return false;
  }
  if (!*planned) return false;
  if ((*planned)->output.empty()) return true;  // gone, or made already
  const Plan plan = std::move(**planned);
  // The path is about to hold a new render, so an old entry listing it for deletion must not
  // outlive this point.
  forget_leftover(plan.output);
  // Under a temporary name first, as every render: a copy cut short never
  // lies under a render's name.
  const fs::path part = part_file_of(plan.output);
  std::error_code error;
  fs::copy_file(ready.path, part, fs::copy_options::overwrite_existing, error);
  if (!error) fs::rename(part, plan.output, error);
  if (error) {
    std::fprintf(stderr, "clip %lld: copying %s: %s\n", static_cast<long long>(id),
                 path_text(ready.path).c_str(), error.message().c_str());
    delete_or_remember(part);
    delete_or_remember(plan.output);
    return false;
  }
  // The copy ran without the lock, so the clip may have gone or changed; all that follows reads it
  // afresh.
  std::lock_guard lock(core.library.mutex);
  LibraryDb& db = core.library.value;
  // One transaction: a reader never sees the new file with the old
  // encoding, nor the clip ready before its encoding is written.
  bool emit = false;
  auto recorded = in_transaction(db.conn, sql::TransactionKind::immediate, [&]() -> Result<bool> {
    WQ_TRY(const auto clip, get_clip(db, id));
    // Deleted during the copy: the new file goes too. True ends the run, and emit stays false
    // because there is no clip left to announce.
    if (!clip) {
      delete_or_remember(plan.output);
      return true;
    }
    WQ_TRY(const std::string now, clip_made_of(db, id));
    // The copy holds the content of the first look. If the clip differs by now, the file is still
    // recorded, but as waiting, and the id is queued below for a new cut.
    const RenderStatus status = now == plan.made_of ? RenderStatus::ready : RenderStatus::waiting;
    if (plan.single) {
      WQ_TRY(const bool written,
             finish_render(db, id, clip->start, clip->end, status, plan.output, std::nullopt));
      // The clip's times have moved on, so the copy is dropped and false leads to an ordinary cut.
      if (!written) {
        delete_or_remember(plan.output);
        return false;
      }
    } else {
      WQ_CHECK(set_render_status(db, id, status, plan.output, std::nullopt, plan.revision));
    }
    if (status == RenderStatus::waiting) core.jobs.clips.queue_job_once(id);
    WQ_CHECK(set_render_made_of(db, id, plan.made_of));
    WQ_CHECK(set_render_encoding(db, id, ready.encoding));
    if (ready.picture) {
      fs::copy_file(*ready.picture, clip_thumb_path(core.paths.root, id),
                    fs::copy_options::overwrite_existing, error);
      // Only logged: a missing picture doesn't undo a copied render.
      if (error)
        std::fprintf(stderr, "clip %lld: its picture: %s\n", static_cast<long long>(id),
                     error.message().c_str());
    }
    emit = true;
    return true;
  });
  if (!recorded) {
    std::fprintf(stderr, "clip %lld: copying its file: %s\n", static_cast<long long>(id),
                 recorded.error().text().c_str());
    return false;
  }
  if (emit) emit_clip_by_id(events, db, id);
  return *recorded;
}

}  // namespace

// Without a slot from the caller the job makes its own, so slot_ can be dereferenced without a
// check.
ClipsJob::ClipsJob(CoreState& core, EventSink& events, std::shared_ptr<FootageSlot> slot)
    : core_(core), events_(events), slot_(slot ? std::move(slot) : std::make_shared<FootageSlot>()) {}

// Runs until the queue closes. The pass through the cache gate covers the whole run of one id and
// ends before the job is reported finished.
void ClipsJob::run() {
  pthread_setname_np(pthread_self(), "clips");
  JobBoard& jobs = core_.jobs;
  for (;;) {
    auto taken = jobs.clips.next_job();
    if (!taken) return;
    const int64_t id = taken->entry;
    JobBoard::started(jobs.clips_and_renders, id);
    jobs.notify();
    {
      // The cut runs the bin folder's FFmpeg, which clearing the cache deletes.
      const CacheGate::Pass pass = core_.cache_gate.enter();
      run_id(id, taken->stop);
    }
    jobs.clips.finish_job();
    // Looks for the cancel mark and clears it in one step, so it can't hit a later run of the same
    // clip. A canceled cut leaves its row at cutting, and cancel_clip_job then settles it; that
    // call locks the library, so it comes after run_id has returned.
    const bool canceled = jobs.canceled_clips.with([&](std::set<int64_t>& ids) { return ids.erase(id) > 0; });
    if (canceled) cancel_clip_job(core_, events_, id);
    jobs.notify();
  }
}

void ClipsJob::run_id(int64_t id, const StopFlag& stop) {
  // The pending file is taken out and erased together, so it is tried once. If the copy fails,
  // this same run goes on to cut the clip.
  const auto pending = core_.jobs.pending_copies.with([&](std::map<int64_t, ReadyFile>& files) {
    std::optional<ReadyFile> ready;
    if (auto found = files.find(id); found != files.end()) {
      ready = std::move(found->second);
      files.erase(found);
    }
    return ready;
  });
  if (pending && copy_pending_render(core_, events_, id, *pending)) return;
  auto plain = core_.library.with([&](LibraryDb& db) { return is_plain_bar_clip(db, id); });
  if (!plain || !*plain) return;
  if (!**plain) {
    // The hook is copied out, so the long render doesn't run inside the guarded access.
    auto render = core_.jobs.render_edit.with([](auto& hook) { return hook; });
    if (!render) return;
    if (auto rendered = render(id, *stop); !rendered)
      std::fprintf(stderr, "edit %lld: %s\n", static_cast<long long>(id), rendered.error().text().c_str());
    return;
  }

  const FootageDownloadEnv footage = footage_download_env(events_, core_, *slot_);
  const fs::path bin = bin_dir(core_.paths.root);
  // Everything the cut depends on is read under one hold of the mutex, so the row, the footage and
  // made_of belong together. An empty answer ends the run without touching the row: the clip is
  // gone or ready, or its vod is missing or being deleted.
  auto prepared = [&]() -> Result<std::optional<CutPlan>> {
    std::lock_guard lock(core_.library.mutex);
    LibraryDb& db = core_.library.value;
    WQ_TRY(auto clip, get_clip(db, id));
    if (!clip || clip->status == RenderStatus::ready) return std::optional<CutPlan>();
    const bool deleting =
        core_.jobs.deleting_vods.with([&](std::set<int64_t>& ids) { return ids.contains(clip->vod_id); });
    if (deleting) return std::optional<CutPlan>();
    WQ_TRY(const auto vod, get_vod(db, clip->vod_id));
    if (!vod) return std::optional<CutPlan>();
    CutPlan found{
        *clip, vod->audio_only, find_footage(footage.places, db, clip->vod_id, clip->start, clip->end), {}};
    WQ_TRY(found.made_of, clip_made_of(db, id));
    return std::optional(std::move(found));
  }();
  // Locks the library itself, so callers must not hold the mutex. A clip that meanwhile became
  // ready or failed keeps its status.
  auto failed_before_cut = [&](const Error& error) {
    say(id, error);
    std::lock_guard lock(core_.library.mutex);
    LibraryDb& db = core_.library.value;
    auto clip = get_clip(db, id);
    if (!clip || !*clip) return;
    // A failure after the run marked it cutting is recorded too: left
    // "cutting", the clip would look busy for the rest of the run.
    if ((*clip)->status != RenderStatus::waiting && (*clip)->status != RenderStatus::cutting) return;
    // Passes the start and end just read under this lock, not the plan's, so a clip whose times
    // changed still gets its error recorded.
    auto written =
        finish_render(db, id, (*clip)->start, (*clip)->end, RenderStatus::error, std::nullopt, error.text());
    if (written && *written) emit_clip_by_id(events_, db, id);
  };
  if (!prepared) return failed_before_cut(prepared.error());
  if (!*prepared) return;
  const CutPlan plan = std::move(**prepared);
  const ClipRecord& clip = plan.clip;
  const bool has_video = !plan.audio_only;

  const auto ffmpeg = locate_ffmpeg(bin);
  if (!ffmpeg) return failed_before_cut(Error(NO_FFMPEG));
  auto encoding = render_encoding(settings_path(core_.paths.app_data_dir), bin, *ffmpeg, has_video);
  if (!encoding) return failed_before_cut(encoding.error());
  // The output's name depends on the encoding's extension, so the encoding has to be settled
  // first.
  auto output = core_.library.with(
      [&](LibraryDb& db) { return render_make(db, id, export_file_extension(encoding->codec, has_video)); });
  if (!output) return failed_before_cut(output.error());
  forget_leftover(*output);
  // The status is written before the slow part, so the page can show the clip as being cut.
  auto cutting = core_.library.with([&](LibraryDb& db) -> Result<bool> {
    WQ_TRY(const bool written,
           finish_render(db, id, clip.start, clip.end, RenderStatus::cutting, std::nullopt, std::nullopt));
    if (written) emit_clip_by_id(events_, db, id);
    return written;
  });
  if (!cutting) return failed_before_cut(cutting.error());
  if (!*cutting) return;  // changed since it was read

  ClipProgressReporter progress(events_, id, [this](int64_t clip_id, double fraction) {
    core_.jobs.progress(core_.jobs.clips_and_renders, clip_id, fraction);
  });
  // Holds pointers to the stop flag and the reporter, which both outlive the cut_clip call. The
  // empty last member is filled in next.
  ClipCut cut{plan.source, clip.start, clip.end,   plan.audio_only, *ffmpeg,
              *output,     *encoding,  stop.get(), &progress,       {}};
  cut.fetch_source =
      [&](const std::function<void(double)>& on_fraction) -> Result<std::optional<FoundFootage>> {
    WQ_CHECK(fetch_footage(footage, clip.vod_id, clip.start, clip.end, std::nullopt, *stop, on_fraction));
    // Looked up again after the download, since the plan's source was found before the new footage
    // arrived.
    return core_.library.with(
        [&](LibraryDb& db) { return find_footage(footage.places, db, clip.vod_id, clip.start, clip.end); });
  };
  auto made = cut_clip(cut);
  // The row stays at cutting. After a user's cancel, run() settles it; otherwise the next start
  // queues the clip again.
  if (!made && made.error().is_canceled()) return;

  // A unique_lock, because the failure path and the picture step below have to let go of the mutex
  // early.
  std::unique_lock lock(core_.library.mutex);
  LibraryDb& db = core_.library.value;
  // One transaction: a reader never sees the new file with the old encoding.
  // The file it retires goes after the commit.
  std::optional<FormerRender> former;
  auto recorded = in_transaction(db.conn, sql::TransactionKind::immediate, [&]() -> Result<bool> {
    // A failed cut is recorded through the same transaction, with its message and without a file.
    if (!made)
      return finish_render(db, id, clip.start, clip.end, RenderStatus::error, std::nullopt,
                           made.error().text());
    WQ_TRY(const std::string now, clip_made_of(db, id));
    RenderStatus status = RenderStatus::ready;
    // The content changed while ffmpeg ran. The file is recorded as made of the old content, and
    // the clip waits for a second cut, which can't read the row until this lock is released.
    if (now != plan.made_of) {
      status = RenderStatus::waiting;
      core_.jobs.clips.queue_job_once(id);
    }
    WQ_TRY(const bool written, finish_render(db, id, clip.start, clip.end, status, *output, std::nullopt));
    // The row no longer matches the plan, so nothing refers to the new file. False then skips the
    // event and the picture.
    if (!written) {
      delete_or_remember(*output);
      return false;
    }
    WQ_CHECK(set_render_made_of(db, id, plan.made_of));
    WQ_CHECK(set_render_encoding(db, id, *encoding));
    // Only a different file inside the clips folder can be retired; a path elsewhere is left
    // alone.
    if (clip.file_path && *clip.file_path != *output && path_within(*clip.file_path, clips_dir(core_.paths.root))) {
      WQ_TRY(const bool for_good, render_handed_out_level(db, id));
      if (for_good) {
        WQ_CHECK(reset_render_handed_out(db, id));
      } else {
        WQ_TRY(former, former_render(db, id, *clip.file_path, core_.jobs.is_held(id)));
      }
    }
    return true;
  });
  if (!recorded) {
    // Nothing refers to the new file: the row kept the one before.
    if (made) delete_or_remember(*output);
    // failed_before_cut takes the same mutex, which would deadlock if it were still held.
    lock.unlock();
    return failed_before_cut(recorded.error());
  }
  if (former) delete_former_render(core_.paths.root, *former);
  // The clip is ready once its file is recorded; its picture, which only
  // drags and copies read, follows without holding that back.
  if (*recorded) emit_clip_by_id(events_, db, id);
  // A recorded failure answers true as well, hence the check of made. Audio alone has no picture
  // to take.
  if (*recorded && made && has_video) {
    lock.unlock();
    make_picture(core_, lock, *ffmpeg, id, *output);
  }
  // make_picture returns with the lock held again, so this runs under the mutex whichever way it
  // was reached.
  tidy_leftovers();
}

// Settles a clip that was waiting or cutting: a bar clip ends as an error reading "Canceled",
// while an edit goes back to waiting. Any other status is left as it is, so a cancel that comes
// after the render finished changes nothing. The caller must not hold the library mutex.
void cancel_clip_job(CoreState& core, EventSink& events, int64_t id) {
  std::lock_guard lock(core.library.mutex);
  LibraryDb& db = core.library.value;
  auto bar = is_bar_clip(db, id);
  if (!bar || !*bar) return;
  auto busy = [](RenderStatus status) {
    return status == RenderStatus::waiting || status == RenderStatus::cutting;
  };
  if (**bar) {
    auto clip = get_clip(db, id);
    if (!clip || !*clip || !busy((*clip)->status)) return;
    // The event goes out only if the write succeeded, so the page isn't told of a change that
    // didn't happen.
    if (set_render_status(db, id, RenderStatus::error, std::nullopt, "Canceled", std::nullopt))
      emit_clip_by_id(events, db, id);
    return;
  }
  const ClipEncoding encoding = export_encoding(core);
  auto edit = load_edit_state(db, id, encoding);
  if (!edit || !*edit || !busy((*edit)->status)) return;
  if (set_render_status(db, id, RenderStatus::waiting, std::nullopt, std::nullopt, std::nullopt))
    announce_edit_and_clip(events, db, id, encoding);
}

}  // namespace wq
