#pragma once
// The transcription commands of the page: asking for a range to be
// transcribed, listing a VOD's requests, and pausing, resuming, retrying,
// cancelling and redoing a VOD's transcription.

namespace wq {

class CommandRegistry;

void register_transcription_commands(CommandRegistry& registry);

}  // namespace wq
