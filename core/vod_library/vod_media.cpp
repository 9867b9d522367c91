/*
 * Serves a VOD's frame, frame rate and levels in one pattern: check that it still plays, find its
 * file and FFmpeg, then run FFmpeg with the library lock released. A missing file or FFmpeg gives
 * an empty answer, not an error. The rate and the levels are both stored, but only stored levels
 * are read back here in place of new work. The two path lookups at the end need no FFmpeg.
 */
#include "core/vod_library/vod_media.h"

#include <cmath>

#include "core/library_files/media_files.h"
#include "core/library_files/media_types.h"
#include "core/media/audio.h"
#include "core/media/ffmpeg_probe.h"
#include "core/media/peaks.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/tools/tool_location.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// The VOD's file and FFmpeg, or none when either is missing; a failed read
// counts as no file.
std::optional<std::pair<std::string, fs::path>> media_and_ffmpeg(LibraryHandle library, int64_t vod_id) {
  auto file = [&] {
    std::lock_guard lock(library.lock);
    return vod_media_file(library.db, vod_id);
  }();
  if (!file || !*file) return std::nullopt;
  auto ffmpeg = locate_ffmpeg(bin_dir(library.db.paths.root));
  if (!ffmpeg) return std::nullopt;
  return std::pair(std::move(**file), std::move(*ffmpeg));
}

// The bytes are raw levels, not text; copying by range keeps zero bytes.
std::string as_bytes(const std::vector<uint8_t>& levels) {
  return std::string(levels.begin(), levels.end());
}

}  // namespace

Result<void> check_vod_plays(LibraryHandle library, int64_t vod_id) {
  std::lock_guard lock(library.lock);
  WQ_TRY(const int64_t pieces, vod_piece_count(library.db, vod_id));
  if (pieces <= 0) return fail(std::string(kMediaVodGone));
  return {};
}

Result<std::string> vod_frame(LibraryHandle library, int64_t vod_id, double time) {
  WQ_CHECK(check_vod_plays(library, vod_id));
  auto media = media_and_ffmpeg(library, vod_id);
  if (!media) return std::string();
  // The finite test is needed for NaN, which would pass the comparison.
  if (!std::isfinite(time) || time > kLatestFrameTime) return fail(std::string(kNotATime));
  auto jpeg = grab_frame(media->second, media->first, time, kFrameWidth);
  return jpeg ? std::move(*jpeg) : std::string();
}

std::optional<std::pair<uint32_t, uint32_t>> frame_rate_fraction(std::optional<double> rate) {
  if (!rate || !std::isfinite(*rate) || *rate <= 0 || *rate >= 100000) return std::nullopt;
  const double r = *rate;
  const double n = std::round(r);
  if (std::fabs(r - n) < 1e-6) return std::pair(static_cast<uint32_t>(n), 1u);
  const double w = std::round(r * 1001);
  // Only whole thousands over 1001 count: 29.97002997 gives w = 30000, so 30000/1001. A plain
  // 29.97 is about 0.00003 away from that, so it falls through to 29970/1000.
  if (std::fabs(w / 1001 - r) < 1e-6 && std::fmod(w, 1000) == 0)
    return std::pair(static_cast<uint32_t>(w), 1001u);
  const double x = std::round(r * 1000);
  if (std::fabs(x / 1000 - r) < 1e-6) return std::pair(static_cast<uint32_t>(x), 1000u);
  return std::nullopt;
}

Result<std::optional<double>> vod_frame_rate(LibraryHandle library, int64_t vod_id) {
  WQ_CHECK(check_vod_plays(library, vod_id));
  auto media = media_and_ffmpeg(library, vod_id);
  if (!media) return std::optional<double>();
  WQ_TRY(const auto rate, probe_frame_rate(media->second, media->first));
  // The fraction is only for the row: a rate such as 23.98765 fits no form and stores nulls, yet
  // is still returned as probed.
  const auto fraction = frame_rate_fraction(rate);
  std::lock_guard lock(library.lock);
  // The rate is answered even when it can't be kept.
  (void)library.db.conn.run("UPDATE vods SET fps_num = ?2, fps_den = ?3 WHERE id = ?1", vod_id,
                            fraction ? std::optional<int64_t>(fraction->first) : std::nullopt,
                            fraction ? std::optional<int64_t>(fraction->second) : std::nullopt);
  return rate;
}

Result<std::string> vod_peaks(LibraryHandle library, int64_t vod_id, std::mutex& compute_lock,
                              const std::atomic<bool>& stop) {
  WQ_CHECK(check_vod_plays(library, vod_id));
  const fs::path folder = peaks_dir(library.db.paths.root);
  // Tried before taking compute_lock, so stored levels never wait behind another computation.
  if (auto stored = read_peaks(folder, vod_id)) return as_bytes(*stored);
  auto media = media_and_ffmpeg(library, vod_id);
  if (!media) return std::string();

  std::lock_guard computing(compute_lock);
  // Another call may have written the file while this one waited for compute_lock.
  if (auto stored = read_peaks(folder, vod_id)) return as_bytes(*stored);
  WQ_TRY(const auto levels, audio_levels(media->second, media->first, stop));
  std::lock_guard lock(library.lock);
  // The VOD may have been removed during the computation. The lock is held from this check through
  // the write, so its other holders can't remove the row in between and leave a stray peaks file.
  WQ_TRY(const auto vod, get_vod(library.db, vod_id));
  if (vod) WQ_CHECK(write_peaks(folder, vod_id, levels));
  return as_bytes(levels);
}

Result<fs::path> vod_file_to_open(LibraryHandle library, int64_t vod_id) {
  auto vod = [&] {
    std::lock_guard lock(library.lock);
    return get_vod(library.db, vod_id);
  }();
  if (!vod) return fail(std::move(vod.error()));
  if (!*vod || !(*vod)->source_path) return fail(std::string(kNotALocalFile));
  const fs::path file = *(*vod)->source_path;
  // The type is judged from the path alone, so a path of no known media type is refused before
  // anything opens it.
  if (!mime_for_path(file)) return fail(std::string(kOnlyMediaOpens));
  return file;
}

Result<fs::path> vod_file_to_show(LibraryHandle library, int64_t vod_id) {
  std::lock_guard lock(library.lock);
  WQ_TRY(const auto file, vod_media_file(library.db, vod_id));
  if (file) return fs::path(*file);
  WQ_TRY(const auto vod, get_vod(library.db, vod_id));
  // Partial downloads are looked for only while the row exists.
  if (vod)
    if (auto partial = find_vod_media(library.db.paths.root, vod_id)) return *partial;
  return fail(std::string(kNoFileHere));
}

}  // namespace wq
