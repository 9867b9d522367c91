#pragma once
// Where GTK keeps the few choices of its own (the file chooser's size, sort
// order and last folder): GSettings, whose desktop store writes through the
// session bus. Chosen before GTK starts.

namespace wq {

// Without a session bus that can be reached (none named, none at its usual
// place, no way to start one), every write of the desktop store fails with a
// warning on standard error and nothing is kept: GTK's choices are then
// kept in memory for the run. A store the environment names is left alone.
void keep_gtk_choices_in_memory_without_session_bus();

}  // namespace wq
