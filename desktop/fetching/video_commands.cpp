/*
 * Registers the commands by which the page keeps, stops, lists and deletes VODs' downloaded
 * videos. Keeping and stopping go through the queue in VideoState, and progress events tell the
 * page of the change: a fraction for a request taken on, none for one withdrawn. Deleting clears
 * the library's record first, then removes the video files under video_file_lock, then the
 * storyboards. VODs queued for transcription or in it are left out of deletion.
 */
#include "desktop/fetching/video_commands.h"

#include <filesystem>

#include "core/library_files/media_files.h"
#include "core/settings/settings.h"
#include "core/store/paths.h"
#include "core/storyboards/storyboard_files.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/fetching/video_job.h"
#include "desktop/shell/opener.h"

namespace wq {
namespace {

// The VOD's transcription reads its media.
bool is_transcribing(VodStatus status) {
  return status == VodStatus::queued || status == VodStatus::downloading || status == VodStatus::ready ||
         status == VodStatus::transcribing;
}

}  // namespace

void register_video_commands(CommandRegistry& registry) {
  registry.add("keep_video", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    auto videos = context.state<VideoState>();
    if (!videos) return fail(videos.error());
    const auto vod_id = context.args().get<std::int64_t>("id");
    std::uint32_t height = 0;
    // A missing height and a null one both fall back to the one in the settings; a given one must
    // be 480, 720 or 1080.
    if (context.args().has("height") && !context.args().json("height").is_null()) {
      height = context.args().get<std::uint32_t>("height");
      if (height != 480 && height != 720 && height != 1080)
        return fail("That isn't one of the video qualities.");
    } else {
      height = video_height_or_default(read_settings(settings_path((*core)->paths.app_data_dir)));
    }

    // A VOD that failed to load, is gone or already has a file leaves here early with loaded as it
    // is; the checks after this call sort those cases out.
    auto vod = (*core)->library.with([&](LibraryDb& library) -> Result<std::optional<VodRecord>> {
      auto loaded = get_vod(library, vod_id);
      if (!loaded || !*loaded || (*loaded)->source_path || (*loaded)->media) return loaded;
      if (!is_other_site((*loaded)->platform)) return loaded;
      // A stretch from the start to the end that downloads already fetches
      // the whole video, to transcribe it.
      auto open = list_open_stretches(library, vod_id);
      if (!open) return fail(open.error());
      // Only a stretch with no end, starting at 0 or before, and downloading now refuses the
      // request: one from 0 to 600, or one from 30 on, covers just a part and lets it through.
      for (const StretchRecord& stretch : *open)
        if (stretch.start <= 0 && !stretch.end && stretch.status == VodStatus::downloading)
          return fail("Its video is already downloading, to transcribe it.");
      return loaded;
    });
    if (!vod) return fail(vod.error());
    if (!*vod) return fail("That VOD is gone.");
    // Having a file already is a success with nothing queued.
    if ((*vod)->source_path || (*vod)->media) return Answer::null();

    if (!(*videos)->queue.queue_job_unless_running({vod_id, height})) return Answer::null();
    // An unknown or zero duration means not streamed: the footage path needs a length to fetch up
    // to.
    const bool streamed = is_other_site((*vod)->platform) && (*vod)->duration.value_or(0) > 0;
    emit_video_progress(context.events(), vod_id, 0.0, std::nullopt, streamed);
    return Answer::null();
  });

  registry.add("stop_video", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    auto videos = context.state<VideoState>();
    if (!videos) return fail(videos.error());
    const auto vod_id = context.args().get<std::int64_t>("id");
    // A running request sends its own last event when it ends.
    if (!stop_video_job(**core, **videos, vod_id))
      emit_video_progress(context.events(), vod_id, std::nullopt, std::nullopt, false);
    return Answer::null();
  });

  registry.add("video_downloads", [](CommandContext& context) -> Result<Answer> {
    auto videos = context.state<VideoState>();
    if (!videos) return fail(videos.error());
    // The running request's VOD comes first, then the waiting ones in the order the snapshot gives
    // them.
    auto [running, waiting] = (*videos)->queue.snapshot();
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    if (running) ids.push_back(running->vod_id);
    for (const VideoRequest& request : waiting) ids.push_back(request.vod_id);
    return Answer::of(std::move(ids));
  });

  registry.add("delete_all_videos", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    auto videos = context.state<VideoState>();
    if (!videos) return fail(videos.error());
    const std::vector<VideoRequest> withdrawn = (*videos)->queue.withdraw_all();
    for (const VideoRequest& request : withdrawn)
      emit_video_progress(context.events(), request.vod_id, std::nullopt, std::nullopt, false);

    // Counts the videos left in place, not the VODs skipped: with one VOD transcribing with media,
    // one transcribing without and one done with media, kept is 1 and only the third is freed.
    std::int64_t kept = 0;
    std::vector<std::int64_t> freed;
    auto cleared = (*core)->library.with([&](LibraryDb& library) -> Result<void> {
      auto vods = list_library_vods(library);
      if (!vods) return fail(vods.error());
      for (const VodRecord& vod : *vods) {
        if (is_transcribing(vod.status)) {
          kept += vod.media ? 1 : 0;
          continue;
        }
        if (vod.media) {
          if (auto done = set_vod_video_file(library, vod.id, std::nullopt); !done) return done;
          if (auto told = notify_vod(library, context.events(), vod.id); !told) return told;
        }
        // VODs with no recorded video are freed as well, so leftover files and storyboards of
        // theirs go too.
        freed.push_back(vod.id);
      }
      return {};
    });
    // A failed library pass returns here, before any file is deleted.
    if (!cleared) return fail(cleared.error());

    std::lock_guard files((*videos)->video_file_lock);
    for (std::int64_t vod_id : freed) {
      // A VOD the queue still wants keeps its files; its storyboards go either way.
      if (!(*videos)->queue.wanted(vod_id)) {
        // A storyboard build still reading the video ends before it goes.
        unqueue_vod((*core)->jobs.storyboards, vod_id);
        delete_vod_media((*core)->paths.root, vod_id);
      }
      drop_vod_storyboards((*core)->jobs.storyboards, (*core)->paths.root, vod_id);
    }
    return Answer::of(kept);
  });

  // Throws away a VOD's downloaded video; the VOD stays in the library.
  registry.add("delete_video", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    auto videos = context.state<VideoState>();
    if (!videos) return fail(videos.error());
    const auto vod_id = context.args().get<std::int64_t>("id");
    CoreState& state = **core;
    {
      // No video is recorded for this VOD meanwhile.
      std::lock_guard files((*videos)->video_file_lock);
      auto had_media = state.library.with([&](LibraryDb& library) -> Result<bool> {
        auto vod = get_vod(library, vod_id);
        if (!vod) return fail(vod.error());
        if (!*vod) return fail("That VOD is gone.");
        if (is_transcribing((*vod)->status))
          return fail("Its video is still in use: wait until it's transcribed.");
        if (auto cleared = set_vod_video_file(library, vod_id, std::nullopt); !cleared)
          return fail(cleared.error());
        // vod was loaded before the record was cleared, so this still says whether there was a
        // video to delete.
        return (*vod)->media;
      });
      if (!had_media) return fail(had_media.error());
      if (*had_media) {
        unqueue_vod(state.jobs.storyboards, vod_id);
        delete_vod_media(state.paths.root, vod_id);
      }
    }
    // Storyboards go even when no video was recorded.
    drop_vod_storyboards(state.jobs.storyboards, state.paths.root, vod_id);
    // Sent last, so a page that rereads the VOD on this event finds the deletion done.
    auto told =
        state.library.with([&](LibraryDb& library) { return notify_vod(library, context.events(), vod_id); });
    if (!told) return fail(told.error());
    return Answer::null();
  });

  registry.add("open_videos_dir", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    const std::filesystem::path folder = media_dir((*core)->paths.root);
    std::error_code error;
    // An existing folder is no error; a missing one is created so that there is something to open.
    std::filesystem::create_directories(folder, error);
    if (error) return fail(system_error(error.value()));
    if (auto opened = open_folder(folder.string()); !opened) return fail(opened.error());
    return Answer::null();
  });
}

}  // namespace wq
