// Short mode, shared by the main window and the player panel: `on` while the
// main column is too short for the player and a useful stretch of transcript
// (the main window sets it); `pane` while the player panel has swapped its
// picture for the transcript (the player panel sets it).
export const shortMode = $state({ on: false, pane: false });
