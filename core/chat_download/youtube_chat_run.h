#pragma once
// The chat job's routine for YouTube VODs: yt-dlp fetches the live-chat
// replay alone and writes it as a file of JSON lines while it runs; the
// replay reader stores what the file holds so far while yt-dlp still runs,
// and a stop ends yt-dlp's process tree. yt-dlp writing no replay means the
// VOD has no chat (not handled).
//
// Runs on the chat job's thread, with one thread reading yt-dlp's error
// output; yt-dlp is a registered child, so exit kills it too.

#include <atomic>
#include <filesystem>
#include <optional>

#include "core/chat/chat_store.h"
#include "core/chat_download/chat_download.h"
#include "core/tools/tool_location.h"
#include "core/vods/vod_record.h"

namespace wq {

// The most of yt-dlp's error output kept for its sentence (the last lines).
inline constexpr std::size_t kKeptErrorLines = 200;

// `work_base` names the replay: "{base}.live_chat.json", and
// "{base}.live_chat.json.part" while yt-dlp writes it.
ChatOutcome run_youtube_chat(const VodRecord& vod, ChatStore& store, std::atomic<bool>& stop,
                             const ChatProgress& report, const std::optional<YtDlpTool>& ytdlp,
                             const std::filesystem::path& work_base);

}  // namespace wq
