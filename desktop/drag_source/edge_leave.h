#pragma once
// The pointer leaving the web view by its edge with the left button held,
// as the window sees it. The page decides from its own pointer moves when a
// carry reaches the window's edge and goes out as a system drag, but the web
// view keeps only the latest of the moves its busy page hasn't taken yet: a
// pointer that went out by the edge and came back in, onto another program's
// window lying over this one, may reach the page as moves inside only. The
// crossing itself is never merged away, so the page is told of it too.

#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace wq {

// Calls `left` on the main thread each time the pointer leaves `web_view`
// past its edge while the left button is held, for as long as it lives.
void tell_edge_leaves(GtkWidget* web_view, std::function<void()> left);

}  // namespace wq
