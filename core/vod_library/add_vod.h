#pragma once
// Adding a VOD to the library, the two ways the page offers: a pasted link,
// resolved by yt-dlp into the VOD's facts, and a file on this computer. Both
// store the VOD with store_added_vod, so a new VOD's transcription is queued
// in the same transaction.
//
// Both block (yt-dlp, FFmpeg): run them on the blocking pool. The library's
// write connection is locked only while the VOD is stored.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/file_ops.h"
#include "core/store/library_db.h"
#include "core/vods/vod_intake.h"

namespace wq {

inline constexpr std::string_view kPasteLinkFirst = "Paste a VOD link first.";
inline constexpr std::string_view kDownloaderMissing = "The video downloader isn't installed yet.";

// Where an add stores its VOD.
struct Intake {
  std::mutex& write_lock;
  LibraryDb& db;  // the write connection, guarded by `write_lock`
  // Erases a stale copy (rows and files) now, on the caller's thread, after
  // taking it off the background erase; none leaves it to that erase.
  std::function<Result<void>(int64_t vod_id)> erase_stale;
};

// Stores the facts of a VOD being added. An older copy with the same
// identity that left the library and that nothing uses is erased first, so
// the library keeps one VOD per identity; when its row must stay after all,
// its identity is freed and its id handed back in `stale_vod`.
Result<StoredVod> replace_stale_vod(const Intake& intake, const VodInfo& info,
                                    const std::optional<std::string>& source_path);

// Checks the link, finds yt-dlp in the library's bin folder or on the path,
// resolves the link into work/probe-<now>.json and stores the VOD. The
// probe file becomes a new VOD's info file, else it is deleted. The cancel
// flag ends the add with the canceled error before yt-dlp starts, while it
// runs and right after it.
Result<StoredVod> add_link_vod(const Intake& intake, std::string_view link, const std::atomic<bool>& cancel);

// Takes in a video or sound file where it lies: the VOD's source path names
// it, and the same file added again finds the same VOD.
Result<StoredVod> add_local_file(const Intake& intake, const std::string& path);

// Moves a file without ever replacing one at `target`: a second name, then
// the first removed; where links don't work, a rename that refuses to replace.
Result<void> move_file(FileOps& ops, const std::filesystem::path& source,
                       const std::filesystem::path& target);

// Takes in a file the library received (it arrived in the incoming folder):
// a new VOD is stored first, then the file moves to the received folder,
// named by the VOD's id and its extension. When the move fails, the VOD keeps
// referring to the file where it arrived.
Result<StoredVod> receive_file(const Intake& intake, const std::string& path, FileOps& ops = real_file_ops());

}  // namespace wq
