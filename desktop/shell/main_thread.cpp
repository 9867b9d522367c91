#include "desktop/shell/main_thread.h"

#include <glib.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace wq {

namespace {

// One posted work. `settled` turns true once it ran or was refused; a source
// that finds it settled does nothing.
struct Posted {
  std::function<void()> work;
  std::function<void()> refused;
  bool settled = false;
};

struct MainQueue {
  std::mutex mutex;
  bool closed = false;
  std::list<std::shared_ptr<Posted>> waiting;
};

MainQueue& main_queue() {
  static auto* queue = new MainQueue();  // lives until the process ends
  return *queue;
}

std::atomic<bool> main_marked{false};
std::thread::id main_id;

gboolean run_posted(gpointer data) {
  auto& posted = *static_cast<std::shared_ptr<Posted>*>(data);
  MainQueue& queue = main_queue();
  std::function<void()> work;
  {
    std::lock_guard lock(queue.mutex);
    if (posted->settled) return G_SOURCE_REMOVE;  // refused when the queue closed
    posted->settled = true;
    work = std::move(posted->work);
    queue.waiting.remove(posted);
  }
  work();
  return G_SOURCE_REMOVE;
}

void drop_source(gpointer data) {
  delete static_cast<std::shared_ptr<Posted>*>(data);
}

}  // namespace

void post_to_main(std::function<void()> work, std::function<void()> refused) {
  MainQueue& queue = main_queue();
  auto posted = std::make_shared<Posted>(Posted{std::move(work), std::move(refused)});
  {
    std::unique_lock lock(queue.mutex);
    if (queue.closed) {
      lock.unlock();
      if (posted->refused) posted->refused();
      return;
    }
    queue.waiting.push_back(posted);
  }
  // An idle-priority source would wait behind redraws; default priority keeps
  // calls in step with the window's own events, in the order they came.
  GSource* idle = g_idle_source_new();
  g_source_set_priority(idle, G_PRIORITY_DEFAULT);
  g_source_set_callback(idle, run_posted, new std::shared_ptr<Posted>(std::move(posted)), drop_source);
  g_source_attach(idle, nullptr);
  g_source_unref(idle);
}

void mark_main_thread() {
  main_id = std::this_thread::get_id();
  main_marked.store(true);
}

bool on_main_thread() {
  if (main_marked.load()) return std::this_thread::get_id() == main_id;
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

void close_main_queue() {
  MainQueue& queue = main_queue();
  std::list<std::shared_ptr<Posted>> refused;
  {
    std::lock_guard lock(queue.mutex);
    queue.closed = true;
    refused.swap(queue.waiting);
    for (auto& posted : refused) posted->settled = true;
  }
  for (auto& posted : refused)
    if (posted->refused) posted->refused();
}

void reopen_main_queue() {
  MainQueue& queue = main_queue();
  std::lock_guard lock(queue.mutex);
  queue.closed = false;
}

}  // namespace wq
