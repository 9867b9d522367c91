// Drag and drop: clips and edits dragged out of the main window as files;
// files, virtual files and links dropped on it from other programs, each
// drag told to the page, and virtual files received into the library.

#include <gtk/gtk.h>

#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/config/app_permissions.h"
#include "desktop/drag_source/drag_commands.h"
#include "desktop/drag_source/edge_leave.h"
#include "desktop/drop_target/receive_drop.h"
#include "desktop/drop_target/received_file.h"
#include "desktop/drop_target/window_drop_target.h"
#include "desktop/shell/web_window.h"
#include "desktop/subsystems/subsystem.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {

namespace {

// Only to the page of the window the drag is over: the paths of what is
// dragged are no other page's business.
void send_drag_event(App& app, const std::string& view, const DragEvent& event) {
  if (std::optional<DragEventMessage> message = drag_event_message(event))
    app.events.emit_to(view, message->name, message->payload);
}

void take_drops(App& app, WebWindow& window) {
  app.state.manage(std::make_shared<DragWindow>(
      DragWindow{GTK_WIDGET(window.gtk_window()), GTK_WIDGET(window.web_view())}));
  DropHandler handler;
  handler.on_drag_event = [&app, view = window.label()](const DragEvent& event) {
    send_drag_event(app, view, event);
  };
  handler.accepts_virtual_file = [](std::string_view name) { return received_name(name).has_value(); };
  // Without a library nothing is received, and nothing is said.
  handler.receive_virtual_files = [&app](const std::vector<VirtualFile>& files) {
    auto core = app.state.get<CoreState>();
    auto own = app.state.get<VodLibraryState>();
    if (core && own) receive_dropped_files(core, own, app.events, files);
  };
  take_window_drops(GTK_WIDGET(window.gtk_window()), std::move(handler));
  tell_edge_leaves(GTK_WIDGET(window.web_view()),
                   [&app, view = window.label()] { app.events.emit_to(view, "left-by-edge", nullptr); });
}

// Sends a drag event as the window's drop target would, so the page's
// suites cover what a drag shows and adds without a window.
void register_drop_target_commands(CommandRegistry& registry) {
  register_drag_commands(registry);
  if (!test_commands_built()) return;
  registry.add("e2e_drag_event", [](CommandContext& context) -> Result<Answer> {
    const Args& args = context.args();
    const std::string name = args.get<std::string>("event");
    auto paths = args.optional<std::vector<std::string>>("paths").value_or(std::vector<std::string>{});
    DragPosition position{args.optional<double>("x").value_or(0), args.optional<double>("y").value_or(0)};
    DragEvent event = DragLeave{};
    if (name == "enter") {
      event = DragEnter{std::move(paths), position};
    } else if (name == "over") {
      event = DragOver{position};
    } else if (name == "drop") {
      event = DragDrop{std::move(paths), position};
    } else if (name != "leave") {
      return fail("No drag event named " + name + ".");
    }
    if (std::optional<DragEventMessage> message = drag_event_message(event))
      context.events().emit(message->name, message->payload);
    return Answer::null();
  });
}

}  // namespace

extern const Subsystem drop_target_subsystem = {
    .name = "drop_target",
    .on_window = take_drops,
    .register_commands = register_drop_target_commands,
};

}  // namespace wq
