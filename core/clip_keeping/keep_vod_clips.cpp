/*
 * Works through the pieces that use a VOD until a fresh listing is empty; a kept piece leaves that
 * listing because it then points at its own VOD. Each attempt notes the piece and its clip's
 * revision, gets the footage, creates the realized row, cuts the file named after that row and
 * then repoints the piece. Its outcome tells the loop whether to go on to the next listing or to
 * try the same piece again.
 */
#include "core/clip_keeping/keep_vod_clips.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "core/base/flicks.h"
#include "core/clip_keeping/realize_piece.h"
#include "core/clips/clip_rows.h"
#include "core/clips/revision_check.h"
#include "core/renders/clip_export.h"
#include "core/renders/cut_clip.h"
#include "core/settings/settings.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/tools/tool_location.h"
#include "core/vod_library/local_file.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

constexpr int MAX_ATTEMPTS = 5;

// `kept` means the piece was repointed, `dropped` that it no longer uses the VOD and nothing was
// made, `again` that it changed during the cut and the attempt's row and file were removed.
enum class Attempt { kept, dropped, again };

struct Keeper {
  const FootageDownloadEnv& env;
  int64_t vod_id;
  fs::path bin;
  fs::path ffmpeg;

  template <typename F>
  auto locked(F&& work) {
    // The lock ends with `work`, and `auto` returns by value, so what is needed afterwards leaves
    // as a copy.
    std::lock_guard lock(env.library_lock);
    return work(env.library);
  }

  // H.264 at standard quality when this FFmpeg makes it; else the codec the
  // settings export in, at high quality.
  Result<ClipEncoding> encoding(bool has_video) const {
    const ClipEncoding standard{ClipCodec::h264, ClipQuality::standard};
    // Despite its name, clip_format_problem gives a usable encoding on success. Its error is
    // dropped here, as a second choice follows; the error for that choice is the one returned.
    if (auto usable = clip_format_problem(bin, ffmpeg, standard, has_video)) return *usable;
    const Settings settings = read_settings(env.settings_file);
    ClipEncoding chosen{ClipCodec::h264, ClipQuality::high};
    if (settings.clip_codec)
      chosen.codec = *settings.clip_codec;
    else if (settings.clip_format == ClipFormat::mov)
      chosen.codec = ClipCodec::dnxhr;
    return clip_format_problem(bin, ffmpeg, chosen, has_video);
  }

  // Under the write lock: deletes what a failed attempt made, then gives back
  // `failure` or, without one, another try.
  Result<Attempt> clean_up(LibraryDb& db, int64_t realized, const fs::path& file,
                           std::optional<Error> failure) {
    std::error_code ignored;
    // A cut that failed early may have left no file, so an error from the removal doesn't matter.
    fs::remove(file, ignored);
    // The copied transcript, chat and stretch go with the row.
    WQ_CHECK(db.conn.run("DELETE FROM vods WHERE id = ?1", realized));
    WQ_CHECK(optimize_search_index(db));
    if (failure) return fail(std::move(*failure));
    return Attempt::again;
  }

  Result<Attempt> attempt(int64_t piece_id) {
    struct Looked {
      PieceRow piece;
      int64_t revision = 0;
      bool audio_only = false;
    };
    // Looks the piece up again by its id, since it may have left the VOD after the loop chose it.
    // The revision is read under the same lock, so it belongs to the very state of the piece that
    // gets cut.
    WQ_TRY(const auto looked, locked([&](LibraryDb& db) -> Result<std::optional<Looked>> {
             WQ_TRY(const auto pieces, pieces_used_elsewhere(db, vod_id));
             const auto found = std::ranges::find(pieces, piece_id, &PieceRow::id);
             if (found == pieces.end()) return std::nullopt;
             WQ_TRY(const auto revision, clip_revision(db, found->clip_id));
             if (!revision) return fail("That clip is gone.");
             WQ_TRY(const auto vod, get_vod(db, vod_id));
             if (!vod) return fail("That VOD is gone.");
             return Looked{*found, *revision, vod->audio_only};
           }));
    if (!looked) return Attempt::dropped;
    const PieceRow& piece = looked->piece;
    if (!piece.end) return fail("A piece without an end.");
    const double start = seconds_from_flicks(piece.start);
    const double end = seconds_from_flicks(*piece.end);
    const bool has_video = !looked->audio_only;
    // Settled before the download, so an FFmpeg without a usable encoder fails before any footage
    // is fetched.
    WQ_TRY(const ClipEncoding encoding, this->encoding(has_video));

    const std::atomic<bool> never{false};
    WQ_CHECK(fetch_footage(env, vod_id, start, end, std::nullopt, never, [](double) {}));
    const auto source =
        locked([&](LibraryDb& db) { return find_footage(env.places, db, vod_id, start, end); });
    if (!source) return fail("Its footage didn't download.");

    // The row comes before the cut because the file's name needs its id. It is committed by its
    // own transaction, so from here on each way out except success must go through clean_up.
    WQ_TRY(const int64_t realized, locked([&](LibraryDb& db) {
             return in_model_transaction(db, [&] { return realize_piece(db, vod_id, start, end); });
           }));
    const fs::path file =
        media_file_with_ext(env.places.root, realized, export_file_extension(encoding.codec, has_video));
    ClipCut cut{source, start, end, !has_video, ffmpeg, file, encoding, nullptr, nullptr, {}};
    auto made = cut_clip(cut);

    // Held until the return, so reading the piece again, comparing it and repointing it form one
    // step for everyone who takes this lock.
    std::lock_guard lock(env.library_lock);
    LibraryDb& db = env.library;
    if (!made) return clean_up(db, realized, file, std::move(made.error()));
    if (auto stored = set_vod_video_file(db, realized, file.string()); !stored)
      return clean_up(db, realized, file, std::move(stored.error()));
    auto now = get_piece(db, piece.id);
    if (!now) return clean_up(db, realized, file, std::move(now.error()));
    // The piece was deleted during the cut. The next attempt won't find it in the listing and ends
    // as `dropped`.
    if (!*now) return clean_up(db, realized, file, std::nullopt);
    auto duration = vod_duration(db, realized);
    if (!duration) return clean_up(db, realized, file, std::move(duration.error()));
    if (!*duration) return clean_up(db, realized, file, Error("That source has no length."));
    const PieceRow& current = **now;
    // Compares lengths only, with a millisecond for rounding between flicks and seconds. A 10
    // second cut no longer fits a piece now 11 seconds long; a piece moved at equal length passes
    // and is left to the revision check.
    if (!current.end || std::abs(seconds_from_flicks(*current.end - current.start) - **duration) > 0.001)
      return clean_up(db, realized, file, std::nullopt);

    std::vector<FlickRange> struck;
    // Struck ranges count from the VOD's start and must now count from the piece's: in a piece
    // from 10 s, a range of 12 to 13 s becomes 2 to 3 s.
    for (const auto& [from, to] : current.struck)
      struck.emplace_back(from - current.start, to - current.start);
    auto repointed = in_model_transaction(db, [&] {
      // The origin adds up over repeated keeping: a piece from 10 s without an origin gets 10 s,
      // and one from 2 s whose origin is already 10 s gets 12 s.
      return repoint_piece_to_realized(db, current.clip_id, looked->revision, current.id, realized,
                                       *current.end, current.start, struck,
                                       current.origin.value_or(0) + current.start);
    });
    if (repointed) return Attempt::kept;
    if (repointed.error().is_stale()) return clean_up(db, realized, file, std::nullopt);
    return clean_up(db, realized, file, std::move(repointed.error()));
  }
};

}  // namespace

Result<void> keep_vod_clips(const FootageDownloadEnv& env, int64_t vod_id) {
  const fs::path bin = bin_dir(env.places.root);
  const auto ffmpeg = locate_ffmpeg(bin);
  if (!ffmpeg) return fail(std::string(kFfmpegMissing));
  Keeper keeper{env, vod_id, bin, *ffmpeg};
  for (;;) {
    // Listed afresh each round, as clips may gain or lose pieces while a cut runs without the
    // lock.
    WQ_TRY(const auto pieces,
           keeper.locked([&](LibraryDb& db) { return pieces_used_elsewhere(db, vod_id); }));
    if (pieces.empty()) return {};
    const int64_t chosen = pieces.front().id;
    for (int attempt = 1;; ++attempt) {
      WQ_TRY(const Attempt outcome, keeper.attempt(chosen));
      if (outcome != Attempt::again) break;
      if (attempt >= MAX_ATTEMPTS)
        return fail("A clip using it kept changing while it was being kept; try again.");
    }
  }
}

}  // namespace wq
