/*
 * Finds files that show a time range of a VOD. footage_sources gathers the candidates from the
 * library and the footage folder; find_footage wants one that covers the whole range, while
 * footage_for_range stitches several together. Both also consider the download in progress, read
 * through `places.running`, and hand it out as a media server address. Footage files that are
 * chosen get marked as used.
 */
#include "core/footage/footage_lookup.h"

#include <chrono>
#include <cmath>

#include "core/base/file_facts.h"
#include "core/clips/clip_rows.h"
#include "core/library_files/library_files.h"
#include "core/store/paths.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

constexpr double kTolerance = 0.001;
// The margin a footage download adds before the wanted range.
constexpr double kLeadIn = 10;

// Footage from 290 is used from 300 on. A start of 0 has nothing before it, so it is used at once.
// Downloads begin up to 30 s early, so one made for 100 starts at 70, is usable from 80 and still
// covers 100.
double usable_start(double start) {
  return start > 0 ? start + kLeadIn : start;
}

bool is_plain_file(const fs::path& path) {
  auto facts = own_file_facts(path);
  return facts && facts->is_regular;
}

// Marks footage as in use, so the tidy sweep's age limit passes it over.
// The access time carries the mark: the modified time stays, and with it
// the identity of the file's storyboard.
void mark_used(const fs::path& path) {
  (void)mark_file_used(path, std::chrono::system_clock::now());
}

// The usable end of the download in progress: what it covers, cut to what
// already plays, minus a second the player needs to decode ahead.
double running_end(const RunningFootage& running) {
  // For a range of 120 to 600 that plays up to 165.3 this gives 164.3. A NaN end sets no limit of
  // its own.
  double playable = running.usable_end - 1;
  return std::isnan(running.end) ? playable : std::min(running.end, playable);
}

}  // namespace

std::string footage_url(const FootagePlaces& places, std::string_view key) {
  return places.media_base_url + "/" + places.footage_token + "/footage/" + std::string(key);
}

Result<FootageSources> footage_sources(LibraryDb& db, const fs::path& footage_folder, std::int64_t vod_id) {
  auto vod = get_vod(db, vod_id);
  if (!vod) return fail(vod.error());
  if (!*vod) return NoSuchVod{};
  auto video = vod_video_file(db, vod_id);
  if (!video) return fail(video.error());
  // A source path takes precedence over the downloaded video even when its file is missing; the
  // VOD then falls back to its pieces.
  std::optional<std::string> own = (*vod)->source_path ? (*vod)->source_path : *video;
  if (own && is_plain_file(*own)) return WholeVodFile{*own};

  std::vector<FootagePiece> pieces;
  auto clips = list_vod_bar_clips(db, vod_id);
  if (!clips) return fail(clips.error());
  // Clip files have no lead-in to skip, so they are usable from their very start, and they carry
  // no key.
  for (const ClipRecord& clip : *clips)
    if (clip.status == RenderStatus::ready && clip.file_path && is_plain_file(*clip.file_path))
      pieces.push_back({clip.start, clip.end, clip.file_path->string(), std::nullopt, clip.start});
  for (const FootageFile& file : list_files_of_id(footage_folder, vod_id))
    pieces.push_back({usable_start(file.start), file.end, file.path.string(),
                      footage_key(vod_id, file.start, file.end), file.start});
  return pieces;
}

std::optional<FoundFootage> find_footage(const FootagePlaces& places, LibraryDb& db, std::int64_t vod_id,
                                         double from, double to) {
  auto sources = footage_sources(db, footage_dir(places.root), vod_id);
  if (sources) {
    if (auto* whole = std::get_if<WholeVodFile>(&*sources))
      return FoundFootage{whole->path.string(), std::nullopt, 0};
    if (auto* pieces = std::get_if<std::vector<FootagePiece>>(&*sources)) {
      // The first piece that fits wins, so a ready bar clip goes before a footage file.
      for (const FootagePiece& piece : *pieces) {
        if (piece.start > from + kTolerance || piece.end < to - kTolerance) continue;
        // Only footage files have a key here; clip files aren't marked.
        if (piece.key) mark_used(piece.location);
        return FoundFootage{piece.location, piece.key, piece.origin};
      }
    }
  }
  auto running = places.running ? places.running() : std::nullopt;
  if (!running || running->vod_id != vod_id) return std::nullopt;
  double covered = running_end(*running);
  double until = std::isnan(to) ? covered : std::min(to, covered);
  // The first comparison rejects ranges of 1 ms or less and ranges that begin where the file
  // doesn't play yet.
  if (from + kTolerance < until && usable_start(running->start) <= from + kTolerance &&
      to - kTolerance <= until) {
    std::string key = running->key();
    return FoundFootage{footage_url(places, key), key, running->start};
  }
  return std::nullopt;
}

std::vector<FootagePiece> footage_for_range(const FootagePlaces& places, LibraryDb& db, std::int64_t vod_id,
                                            double from, double to) {
  // Copied before the folder is listed: a download that finishes in between is then still found as
  // a file.
  auto running = places.running ? places.running() : std::nullopt;
  auto sources = footage_sources(db, footage_dir(places.root), vod_id);
  // A library error gives an empty list even while a download is running, unlike in find_footage.
  if (!sources || std::holds_alternative<NoSuchVod>(*sources)) return {};
  if (auto* whole = std::get_if<WholeVodFile>(&*sources))
    return {FootagePiece{from, to, whole->path.string(), std::nullopt, 0}};
  std::vector<FootagePiece> pieces = std::get<std::vector<FootagePiece>>(std::move(*sources));
  if (running && running->vod_id == vod_id)
    pieces.push_back({usable_start(running->start), running_end(*running), running->part_file.string(),
                      running->key(), running->start});

  std::vector<FootagePiece> covering;
  double t = from;
  if (from < to - kTolerance && !pieces.empty()) {
    // Each round moves t forward, so the loop ends: a chosen piece ends more than 1 ms after t,
    // and a skipped gap leads to a start after t.
    while (t < to - kTolerance) {
      const double w = t + kTolerance;
      const FootagePiece* chosen = nullptr;
      // Of the pieces that cover t the one reaching furthest is taken, which keeps the list short.
      // On a tie the later one wins, so footage goes before a clip.
      for (const FootagePiece& piece : pieces)
        if (piece.start <= w && w < piece.end && (!chosen || piece.end >= chosen->end)) chosen = &piece;
      if (chosen) {
        // The location is still a path here, even for the growing file; it becomes an address only
        // after the loop.
        if (chosen->key && is_plain_file(chosen->location)) mark_used(chosen->location);
        double end = std::isnan(to) ? chosen->end : std::min(chosen->end, to);
        covering.push_back({t, end, chosen->location, chosen->key, chosen->origin});
        t = end;
        continue;
      }
      // Nothing covers t: skip the gap to the next piece that begins.
      const FootagePiece* next = nullptr;
      for (const FootagePiece& piece : pieces)
        if (piece.start > t && (!next || piece.start < next->start)) next = &piece;
      if (!next || !(next->start < to)) break;
      t = next->start;
    }
  }
  // Readers fetch the growing file through the media server.
  if (running)
    for (FootagePiece& piece : covering)
      if (piece.key && fs::path(piece.location) == running->part_file)
        piece.location = footage_url(places, *piece.key);
  return covering;
}

}  // namespace wq
