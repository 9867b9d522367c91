#pragma once
// The commands that give the page a VOD's media: its address on the media
// server, a still frame, a storyboard picture of a VOD's or an edit's
// moment, its frame rate, its waveform levels, and opening or showing its
// file.

namespace wq {

class CommandRegistry;

void register_media_commands(CommandRegistry& registry);

}  // namespace wq
