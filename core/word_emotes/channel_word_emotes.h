#pragma once
// The word emotes of one VOD: every emote its channel has on the emote
// services the user switched on, and those services' global emotes, merged
// into one list in which the first of a name wins (channel lists before
// global ones, each in the user's order of services).
//
// The VOD's channel (the owner of a Twitch video, the broadcaster of a
// clip, the user behind a Kick channel) is looked up once and kept in
// "<platform>-video-<id>.channel.json" beside the lists; a lookup that
// failed is not tried again for 5 minutes. The lists of one call are fetched
// at once, each on a thread of its own, through the list cache.
//
// Blocking. Whole calls run one at a time (one process-wide lock, held
// across the network), so no two calls ever write the same file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/vods/vod_record.h"
#include "core/word_emotes/emote_services.h"
#include "core/word_emotes/word_emote_cache.h"

namespace wq {

// The channel file's record, when its text is that of a channel of the
// platform: {"platform","id"} (other keys passed over) or ["platform","id"].
std::optional<Channel> channel_from_text(std::string_view text, std::string_view platform);
// Compact {"platform":…,"id":…}.
std::string channel_text(const Channel& channel);

// Twitch's owner of a video, Twitch's broadcaster of a clip, or the user
// behind Kick's channel of the VOD's link: a numeric id, or why not.
Result<std::string> look_up_channel_id(const VodRecord& vod);

// The VOD's word emotes for the services named by `service_ids` (the most
// preferred first; unknown ids and repeats are passed over), cached under
// the library root's "emotes/words". Fails only when the cache folder can't
// be made or the channel can't be looked up.
Result<std::vector<WordEmote>> fetch_word_emotes_for_vod(const VodRecord& vod,
                                                         const std::filesystem::path& root,
                                                         const std::vector<std::string>& service_ids,
                                                         const WordEmoteCacheContext& context = {});

}  // namespace wq
