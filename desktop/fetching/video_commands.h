#pragma once
// The page's commands over kept videos: `keep_video` asks for a VOD's video,
// `stop_video` stops or withdraws that request, `video_downloads` lists the
// requests under way, `delete_all_videos` frees the videos transcription
// doesn't need, `open_videos_dir` shows the media folder.

namespace wq {

class CommandRegistry;

void register_video_commands(CommandRegistry& registry);

}  // namespace wq
