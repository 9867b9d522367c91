#pragma once
// The commands that drag a clip or an edit out of the window as files, and
// `drag_before_made`. The drag runs on the main window (`DragWindow`, set
// when the window exists); its end reaches the page as `drag-ended`.

typedef struct _GtkWidget GtkWidget;

namespace wq {

class CommandRegistry;

struct DragWindow {
  GtkWidget* window = nullptr;
  GtkWidget* web_view = nullptr;  // where the press a drag starts from is held
};

void register_drag_commands(CommandRegistry& registry);

}  // namespace wq
