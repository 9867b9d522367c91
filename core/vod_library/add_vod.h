#pragma once
// Adding a VOD to the library, the two ways the page offers: a pasted link,
// resolved by yt-dlp into the VOD's facts, and a file on this computer. Both
// store the VOD with store_added_vod, so a new VOD's transcription is queued
// in the same transaction.
//
// Both block (yt-dlp, FFmpeg): run them on the blocking pool. The library's
// write connection is locked only while the VOD is stored.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/vods/vod_intake.h"

namespace wq {

inline constexpr std::string_view kPasteLinkFirst = "Paste a VOD link first.";
inline constexpr std::string_view kDownloaderMissing = "The video downloader isn't installed yet.";

// Checks the link, finds yt-dlp in the library's bin folder or on the path,
// resolves the link into work/probe-<now>.json and stores the VOD. The
// probe file becomes a new VOD's info file, else it is deleted. The cancel
// flag ends the add with the canceled error before yt-dlp starts, while it
// runs and right after it.
Result<StoredVod> add_link_vod(std::mutex& write_lock, LibraryDb& db, std::string_view link,
                               const std::atomic<bool>& cancel);

// Takes in a video or sound file where it lies: the VOD's source path names
// it, and the same file added again finds the same VOD.
Result<StoredVod> add_local_file(std::mutex& write_lock, LibraryDb& db, const std::string& path);

}  // namespace wq
