#pragma once
// `delete_vod`: takes a VOD out of the library. What works on the VOD stops
// (its video and footage fetching, its chat download, its transcription), its
// whole clip and its clip bar go, and the VOD is erased in the background
// unless edits still use it; with its video, the stretches that edits and
// clips play first become media of their own, then its chat and transcript
// rows go at once and, when no transcription of it still runs, its files and
// row too. `vod-removed` tells the pages.

namespace wq {

class CommandRegistry;

void register_removing_commands(CommandRegistry& registry);

}  // namespace wq
