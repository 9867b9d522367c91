/*
 * Finds the storyboard picture nearest a moment of a VOD or an edit. The moment is first mapped to
 * a source file and a time inside it, through find_footage for a VOD and a briefly cached plan of
 * pieces for an edit. The file's board then supplies the frame, and the answer carries the frame's
 * time mapped back to the document. Boards that are missing, outdated or unfinished get their VOD
 * queued first. The plan and board caches each have their own lock.
 */
#include "desktop/vod_library/storyboard_frames.h"

#include <bit>
#include <cstring>

#include "core/clips/revision_check.h"
#include "core/store/paths.h"
#include "desktop/app_core/core_state.h"
#include "player/pieces_plan.h"

namespace wq {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kOpenBoardsLimit = 32;
// A plan stores file locations, so it is rebuilt after this long even when the edit's revision is
// the same.
constexpr auto kPlanLife = 2s;

static_assert(std::endian::native == std::endian::little, "the answer's time is written little-endian");

// Where a document's moment plays from.
struct MomentSource {
  std::int64_t vod_id = 0;
  std::string location;
  double source_time = 0;  // the time inside the file
  double offset = 0;       // document time − source time
};

// A download in progress plays through the media server and has no board.
bool is_loopback(std::string_view location) {
  return location.size() >= 17 && location.starts_with("http://127.0.0.1:");
}

std::optional<MomentSource> vod_moment(CoreState& core, const FootagePlaces& places, std::int64_t vod_id,
                                       double time) {
  // The lookup takes a range, so the moment is passed as a span 0.001 long. With footage whose
  // origin is 300, time 310 becomes 10 inside the file, with offset 300.
  auto found = core.library.with(
      [&](LibraryDb& library) { return find_footage(places, library, vod_id, time, time + 0.001); });
  if (!found || is_loopback(found->location)) return std::nullopt;
  return MomentSource{vod_id, found->location, time - found->origin, found->origin};
}

StoryboardPlan make_plan(const FootagePlaces& places, LibraryDb& library,
                         std::optional<std::int64_t> revision, const std::vector<TreePiece>& pieces) {
  StoryboardPlan plan{
      revision, plan_of_pieces(places, library, pieces), {}, std::chrono::steady_clock::now()};
  for (const TreePiece& piece : pieces) plan.vod_of_item[piece.item_id] = piece.vod_id;
  return plan;
}

std::optional<MomentSource> edit_moment(CoreState& core, StoryboardCaches& caches,
                                        const FootagePlaces& places, std::int64_t edit_id, double time) {
  // The plans lock comes before the library mutex; code that takes both must keep this order or
  // risk a deadlock. Both are held to the end, since `plan` refers into the cache, and are
  // released before any board is read.
  std::lock_guard plans(caches.plans_lock);
  std::lock_guard library(core.library.mutex);
  // A failed read counts as no revision, and then only a plan also made without one can match.
  auto read_revision = clip_revision(core.library.value, edit_id);
  const std::optional<std::int64_t> revision = read_revision ? *read_revision : std::nullopt;
  auto cached = caches.storyboard_plans.find(edit_id);
  if (cached == caches.storyboard_plans.end() || cached->second.revision != revision ||
      std::chrono::steady_clock::now() - cached->second.made >= kPlanLife) {
    auto pieces = clip_item_tree(core.library.value, edit_id);
    if (!pieces) return std::nullopt;
    cached = caches.storyboard_plans
                 .insert_or_assign(edit_id, make_plan(places, core.library.value, revision, *pieces))
                 .first;
  }
  const StoryboardPlan& plan = cached->second;
  const auto at = piece_index_at(plan.pieces, time);
  if (!at) return std::nullopt;
  const PlanPiece& piece = plan.pieces[*at];
  // A piece without a source or an item, or one played through the media server, has no picture.
  if (!piece.source || is_loopback(piece.source->native()) || !piece.item) return std::nullopt;
  const auto vod = plan.vod_of_item.find(*piece.item);
  if (vod == plan.vod_of_item.end()) return std::nullopt;
  // For a piece at 10 that plays its media from 100, time 12 gives source time 102 and offset -90;
  // adding the two returns 12.
  return MomentSource{vod->second, piece.source->native(), time - piece.start + piece.media_start,
                      piece.start - piece.media_start};
}

// The time's raw bytes come first, then the JPEG: 2.0 is written as seven zero bytes and 0x40.
std::string answer_of(double time, std::string_view jpeg) {
  std::string out(sizeof time, '\0');
  std::memcpy(out.data(), &time, sizeof time);
  out += jpeg;
  return out;
}

// An empty string stands for every case without a picture. A source whose stamp can't be read ends
// here without queueing anything.
std::string picture_of(CoreState& core, StoryboardCaches& caches, const MomentSource& moment, double within) {
  const fs::path source(moment.location);
  const fs::path path = storyboard_path(core.paths.root, moment.vod_id, source);
  auto stamp = media_file_stamp(source);
  if (!stamp) return {};
  const auto queue_first = [&] { core.jobs.storyboards.queue_job_first(moment.vod_id); };

  std::lock_guard lock(caches.boards_lock);
  auto& boards = caches.open_storyboards;
  // Clearing happens only when a new path arrives with more than 32 boards open, so the map can
  // reach 33. A board already open never triggers it.
  if (boards.size() > kOpenBoardsLimit && !boards.contains(path)) boards.clear();
  // Negative and NaN values both become 0, as neither compares greater than 0.
  const double reach = within > 0 ? within : 0;
  auto entry = boards.find(path);
  if (entry == boards.end()) {
    auto opened = open_storyboard(path);
    if (!opened) {
      queue_first();
      return {};
    }
    entry = boards.emplace(path, std::move(*opened)).first;
  }
  StoryboardIndex& board = entry->second;
  // An unfinished board may have grown since the last call, so its newer records are read in. If
  // that fails, the frames known so far still serve.
  if (!board.complete())
    if (auto reader = StoryboardReader::open(path)) (void)read_storyboard_records(board, *reader);
  // A differing stamp means the board belongs to another state of the source file. The erase
  // leaves `board` dangling, so nothing may use it before the return.
  if (board.header.stamp != *stamp) {
    boards.erase(entry);
    queue_first();
    return {};
  }
  if (!board.complete()) queue_first();
  const auto chosen = storyboard_frame_near(board, moment.source_time, reach);
  if (!chosen) return {};
  auto jpeg = read_storyboard_frame(board, *chosen);
  if (!jpeg) return {};
  // The time sent is the chosen frame's, not the one asked for, so the page can tell how far off
  // the picture is.
  return answer_of(moment.offset + *chosen, *jpeg);
}

}  // namespace

std::string storyboard_frame_at(CoreState& core, StoryboardCaches& caches, const FootagePlaces& places,
                                Doc doc, double time, double within) {
  const auto moment = doc.kind == Doc::Kind::vod ? vod_moment(core, places, doc.id, time)
                                                 : edit_moment(core, caches, places, doc.id, time);
  if (!moment) return {};
  return picture_of(core, caches, *moment, within);
}

}  // namespace wq
