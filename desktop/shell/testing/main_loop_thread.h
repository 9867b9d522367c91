#pragma once
// A GLib main loop on a thread of its own for the length of a test, standing
// in for the program's main thread.

#include <glib.h>

#include <future>
#include <thread>

namespace wq::testing {

class MainLoopThread {
 public:
  MainLoopThread();
  ~MainLoopThread();
  MainLoopThread(const MainLoopThread&) = delete;
  MainLoopThread& operator=(const MainLoopThread&) = delete;

  std::thread::id id() const { return loop_id_; }

 private:
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::thread::id loop_id_;
};

}  // namespace wq::testing
