/*
 * Fills a VOD's storyboard files with keyframe pictures grabbed by FFmpeg, and runs the thread
 * that works through the queued VODs. The thread calls make_storyboard, which reads the VOD and
 * its sources and hands each file to build_source; that probes the file, opens or starts its
 * board, then grabs and writes batch by batch. A VodBuild carries the stop flag and the state of
 * the library picture through these steps. Finished batches are already in the file when a build
 * is canceled, so a later build grabs only the slots still open.
 */
#include "desktop/vod_library/storyboard_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <thread>

#include "core/base/events.h"
#include "core/base/named_thread.h"
#include "core/store/paths.h"
#include "core/storyboards/storyboard_files.h"
#include "core/tools/tool_location.h"
#include "core/vod_library/storyboard_sources.h"
#include "core/vod_library/thumbnails.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "player/media_probe.h"
#include "player/storyboard.h"

namespace wq {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kBatch = 8;
constexpr auto kPlaybackLook = 250ms;
constexpr std::size_t kThreadStack = 2 * 1024 * 1024;
// NaN compares unequal even to itself, so a missing time has to be tested with std::isnan.
const double kNoTime = std::numeric_limits<double>::quiet_NaN();

// What one VOD's build shares between its files.
struct VodBuild {
  // The references point at make_storyboard's arguments, so a VodBuild must not outlive that call.
  CoreState& core;
  EventSink& events;
  std::int64_t vod_id;
  const std::atomic<bool>& stop;
  fs::path ffmpeg;
  std::optional<fs::path> own_file;  // the VOD's own file on this computer
  // Set once a picture from this build's board was stored; later batches then leave the library
  // picture alone.
  bool thumb_saved = false;
};

// Stores the text as the VOD's `thumb` and tells the page; a failure to
// store is dropped.
void store_vod_thumb(VodBuild& build, const std::string& thumb) {
  build.core.library.with([&](LibraryDb& library) {
    if (set_vod_thumb(library, build.vod_id, thumb)) (void)notify_vod(library, build.events, build.vod_id);
  });
}

// A failed read and a missing row both count as having no usable picture.
bool has_usable_thumb(VodBuild& build) {
  auto vod = build.core.library.with([&](LibraryDb& library) { return get_vod(library, build.vod_id); });
  return vod && *vod && has_usable_thumb(build.core.paths.root, **vod);
}

bool thumb_from_storyboard(VodBuild& build, const StoryboardIndex& board) {
  const auto name = save_storyboard_thumb(build.core.paths.root, build.vod_id, board);
  if (!name) return false;
  store_vod_thumb(build, *name);
  return true;
}

// Whether the player plays something that doesn't show this VOD.
bool plays_elsewhere(CoreState& core, std::int64_t vod_id) {
  // The hook is copied out first and called after `with` has returned. With no hook set, the build
  // doesn't wait.
  auto asks = core.plays_without_vod.with([](auto& hook) { return hook; });
  return asks && asks(vod_id);
}

// Waits while the player plays something else, looking every 250 ms.
Result<void> wait_for_playback(VodBuild& build) {
  for (;;) {
    // Looked at on every round, so a build can be canceled while playback goes on.
    if (build.stop.load()) return fail(Error::canceled());
    if (!plays_elsewhere(build.core, build.vod_id)) return {};
    std::this_thread::sleep_for(kPlaybackLook);
  }
}

// The batch's pictures: one FFmpeg run, or one run per time when that
// fails while the file stayed the same.
Result<std::vector<StoryboardGrab>> grab_batch(VodBuild& build, const fs::path& source,
                                               const MediaStamp& stamp, const StoryboardHeader& header,
                                               const std::vector<double>& times) {
  auto grabs = build_storyboard(build.ffmpeg, source, header.width, header.height, times, &build.stop);
  if (grabs || grabs.error().is_canceled()) return grabs;
  // Going on with a changed file would put pictures of two versions on a board that carries one
  // stamp.
  auto again = media_file_stamp(source);
  if (!again || *again != stamp)
    return fail(std::move(grabs.error()).context("the file changed while its storyboard was made"));
  std::vector<StoryboardGrab> alone;
  for (const double time : times) {
    auto one = build_storyboard(build.ffmpeg, source, header.width, header.height, {time}, &build.stop);
    if (!one && one.error().is_canceled()) return fail(std::move(one.error()));
    // A time that fails alone still adds an entry, without time or picture. write_batch pairs
    // grabs with slots by position, so a skipped entry would shift the later pictures to wrong
    // slots.
    StoryboardGrab grab{kNoTime, {}};
    if (one)
      for (StoryboardGrab& got : *one)
        if (got.picture) grab = std::move(got);
    alone.push_back(std::move(grab));
  }
  return alone;
}

// Appends the batch's records: a slot without a picture gets no time; a
// picture of a keyframe already stored only its time.
Result<void> write_batch(StoryboardWriter& writer, StoryboardIndex& board,
                         const std::vector<std::uint32_t>& slots, std::vector<StoryboardGrab>& grabs) {
  for (std::size_t i = 0; i < std::min(slots.size(), grabs.size()); ++i) {
    StoryboardGrab& grab = grabs[i];
    const bool usable = grab.picture && !grab.picture->empty() &&
                        grab.picture->size() <= kStoryboardMaxPicture && !std::isnan(grab.time);
    const double time = usable ? grab.time : kNoTime;
    // The search needs the entries sorted by time and matches the time exactly. With keyframes 10
    // s apart, the slots at 4 s and 6 s both get the keyframe at 0 s, and its JPEG is stored once.
    const bool stored = usable && std::ranges::binary_search(board.entries, time, {}, &StoryboardEntry::time);
    const std::string_view jpeg = usable && !stored ? std::string_view(*grab.picture) : std::string_view();
    if (auto written = writer.append(board, slots[i], time, jpeg); !written) return written;
  }
  return {};
}

// Opens the board to go on with, or begins it anew.
Result<StoryboardIndex> board_to_fill(const fs::path& path, const StoryboardHeader& header) {
  if (auto existing = open_storyboard(path); existing) {
    // A slot number means a time only together with the interval: slot 3 is 6 s at an interval of
    // 2 s but 9 s at 3 s. So an equal stamp alone isn't enough to go on with a board.
    const StoryboardHeader& found = existing->header;
    if (found.stamp == header.stamp && found.width == header.width && found.height == header.height &&
        found.interval == header.interval && found.duration == header.duration && found.slots == header.slots)
      return existing;
  }
  return start_storyboard(path, header);
}

Result<void> build_source(VodBuild& build, const fs::path& source) {
  const bool own = build.own_file && path_components(*build.own_file) == path_components(source);
  const fs::path path = storyboard_path(build.core.paths.root, build.vod_id, source);
  // Taken before probing and grabbing. If the file changes later, the board keeps the old stamp
  // and the next build won't take it for current.
  auto stamp = media_file_stamp(source);
  if (!stamp) return fail(stamp.error());
  const auto finish = [&](const StoryboardIndex* board) {
    if (own && board && !build.thumb_saved && !has_usable_thumb(build))
      build.thumb_saved = thumb_from_storyboard(build, *board);
  };

  // A complete, current board needs no probe; at most the library picture is still to be saved
  // from it.
  if (auto existing = open_storyboard(path);
      existing && existing->header.stamp == *stamp && existing->complete()) {
    finish(&*existing);
    return {};
  }

  auto probed = probe_playable(build.ffmpeg, source, &build.stop);
  if (!probed) return fail(probed.error());
  // Written as !(x > 0) so that a NaN duration is turned away as well. Such a file counts as
  // handled, not as failed.
  if (!probed->picture || !probed->duration || !(*probed->duration > 0)) {
    if (own && !has_usable_thumb(build)) store_vod_thumb(build, "");
    return {};
  }
  const StoryboardHeader header =
      storyboard_header_for(*stamp, probed->picture->width, probed->picture->height, *probed->duration);
  auto board = board_to_fill(path, header);
  if (!board) return fail(board.error());
  // Cut a record a crash left short (or anything after the last good one).
  auto writer = StoryboardWriter::resume(path, board->next_record);
  if (!writer) return fail(writer.error());

  std::vector<std::uint32_t> order = storyboard_grab_order(header.slots);
  // Erasing keeps the coarse to fine order of what is left. Of 15 slots with the first batch of 8
  // done, 7 remain and fit in one run.
  std::erase_if(order, [&](std::uint32_t slot) { return board->slot_table[slot].done; });
  for (std::size_t next = 0; next < order.size(); next += kBatch) {
    if (build.stop.load()) return fail(Error::canceled());
    const std::vector<std::uint32_t> slots(order.begin() + next,
                                           order.begin() + std::min(order.size(), next + kBatch));
    std::vector<double> times;
    // Slot 7 at an interval of 2 s asks for 14 s.
    for (const std::uint32_t slot : slots) times.push_back(slot * header.interval);
    auto grabs = grab_batch(build, source, *stamp, header, times);
    if (!grabs) return fail(grabs.error());
    if (auto written = write_batch(*writer, *board, slots, *grabs); !written) return written;
    // Tried after each batch until it succeeds, so the picture appears early. Unlike `finish`,
    // this doesn't look for a usable picture first, so an existing one is replaced.
    if (own && !build.thumb_saved) build.thumb_saved = thumb_from_storyboard(build, *board);
    // This also waits after the last batch. A cancel here skips `finish`, and the next build makes
    // up for it through the complete board.
    if (auto waited = wait_for_playback(build); !waited) return waited;
  }
  finish(&*board);
  return {};
}

}  // namespace

void make_storyboard(CoreState& core, EventSink& events, std::int64_t vod_id, const std::atomic<bool>& stop) {
  const auto ffmpeg = locate_ffmpeg(bin_dir(core.paths.root));
  if (!ffmpeg) return;
  std::vector<fs::path> sources;
  std::optional<VodRecord> vod;
  {
    // One lock covers both reads, so the sources and the row belong to the same state of the
    // library.
    std::lock_guard lock(core.library.mutex);
    auto listed = storyboard_sources(core.library.value, vod_id);
    auto read = get_vod(core.library.value, vod_id);
    if (!listed || !read || !*read) return;
    sources = std::move(*listed);
    vod = std::move(**read);
  }
  VodBuild build{core, events, vod_id, stop, *ffmpeg, {}, false};
  if (vod->source_path) build.own_file = fs::path(*vod->source_path);
  for (const fs::path& source : sources) {
    auto built = build_source(build, source);
    if (built) continue;
    // The stop flag covers the whole VOD, so the remaining files are not tried and nothing is
    // printed.
    if (built.error().is_canceled()) return;
    std::fprintf(stderr, "VOD %lld: storyboard of %s: %s\n", static_cast<long long>(vod_id),
                 home_relative_path(source).c_str(), built.error().text().c_str());
  }
}

void storyboards_pass(CoreState& core) {
  auto vods = core.library.with([](LibraryDb& library) { return list_library_vods(library); });
  // Without the list the sweep must not run: an empty set of ids would make every VOD's boards
  // look orphaned.
  if (!vods) return;
  std::set<std::int64_t> ids;
  for (const VodRecord& vod : *vods) ids.insert(vod.id);
  sweep_storyboard_folder(core.paths.root, ids);
  for (const VodRecord& vod : *vods) {
    auto sources = core.library.with([&](LibraryDb& library) { return storyboard_sources(library, vod.id); });
    if (!sources) continue;
    for (const fs::path& source : *sources) {
      auto stamp = media_file_stamp(source);
      if (!stamp) continue;
      if (storyboard_state(storyboard_path(core.paths.root, vod.id, source), *stamp) !=
          BoardState::complete) {
        // One unfinished board is enough, since the job goes through all the VOD's sources itself.
        core.jobs.storyboards.queue_job_unless_running(vod.id);
        break;
      }
    }
  }
}

Result<void> start_storyboard_job(std::shared_ptr<CoreState> core, EventSink& events) {
  // The thread shares ownership of the core but holds only a reference to `events`, which must
  // live as long as the thread runs.
  return start_detached_thread("storyboards", kThreadStack, [core, &events] {
    storyboards_pass(*core);
    for (;;) {
      auto [vod_id, stop] = core->jobs.storyboards.take_next_job();
      make_storyboard(*core, events, vod_id, *stop);
      // Reached after every return of make_storyboard, also the early ones, so each job taken is
      // marked finished before the next is taken.
      core->jobs.storyboards.finish_job();
    }
  });
}

}  // namespace wq
