#pragma once
// The start-up backfill of channel details: VODs added before the library
// kept a channel's handle and address get them from the info file yt-dlp
// left for them, when that file still describes the same video.

#include <filesystem>
#include <vector>

#include "core/store/library_db.h"
#include "core/vods/vod_record.h"

namespace wq {

// For each of `vods` (the library's VODs as start-up read them) without a
// source file that lacks its channel login or address: reads
// `work/<id>.info.json`, maps it as link resolution does and, when platform
// and platform id match the VOD's own, fills only the missing columns. A VOD
// whose file is missing or unreadable, whose description doesn't map or
// match, or whose update fails is skipped silently; the caller holds the lock
// of `db`. Answers how many VODs were filled.
int fill_missing_channel_identities(LibraryDb& db, const std::filesystem::path& root,
                                    const std::vector<VodRecord>& vods);

}  // namespace wq
