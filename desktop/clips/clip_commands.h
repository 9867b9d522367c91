#pragma once
// The clips subsystem's commands: putting clips of ranges on a VOD's or an
// edit's bar, listing a bar (asking for missing pictures), keeping, renaming,
// resizing and removing clips, handing a clip's file out to the file
// manager, telling the back end which document is in view, and the marks.

#include <vector>

namespace wq {

class CommandRegistry;
struct ClipsState;
struct PictureRequest;

void register_clip_adding_commands(CommandRegistry& registry);
void register_clip_listing_commands(CommandRegistry& registry);
void register_clip_changing_commands(CommandRegistry& registry);
void register_clip_handout_commands(CommandRegistry& registry);
void register_view_commands(CommandRegistry& registry);
// Cuts, chapters and highlights of a VOD or an edit.
void register_mark_commands(CommandRegistry& registry);

// Asks the pictures job for the requests whose file wasn't asked for yet in
// this run, as one batch.
void request_clip_pictures(ClipsState& clips, std::vector<PictureRequest> requests);

}  // namespace wq
