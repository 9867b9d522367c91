#include "desktop/shell/main_thread.h"

#include <glib.h>

#include <memory>

namespace wq {

namespace {

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void post_to_main(std::function<void()> work) {
  auto* owned = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, owned, drop_posted);
}

bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

}  // namespace wq
