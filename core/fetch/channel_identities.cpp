/*
 * Fills in missing channel logins and addresses from saved yt-dlp info files, passing over each
 * VOD whose file can't be used.
 */
#include "core/fetch/channel_identities.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/fetch/vod_info_from_ytdlp.h"
#include "core/store/paths.h"
#include "core/vods/vod_rows.h"

namespace wq {

int fill_missing_channel_identities(LibraryDb& db, const std::filesystem::path& root,
                                    const std::vector<VodRecord>& vods) {
  int filled = 0;
  for (const VodRecord& vod : vods) {
    // One missing detail is enough to read the file.
    if (vod.source_path || (vod.channel_login && vod.channel_url)) continue;
    std::ifstream in(info_json_path(root, vod.id), std::ios::binary);
    if (!in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) continue;
    // With exceptions off, broken JSON gives a discarded value instead of throwing.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) continue;
    const auto info = vod_info_from_ytdlp(document);
    // The file may describe another video, whose channel must not be written to this VOD.
    if (!info || info->platform != vod.platform || info->platform_id != vod.platform_id) continue;
    if (fill_channel_identity(db, vod.id, info->channel_login, info->channel_url)) ++filled;
  }
  return filled;
}

}  // namespace wq
