#pragma once
// A private X server with GTK started on it, for tests whose windows run
// on the test's own thread: one Xvfb per test program, DISPLAY pointed at it
// and Wayland left out. Tests of this kind drag with the pointer between
// programs, and two of them running at once in separate test programs have
// been seen to deliver each other's drags, so each holds a lock shared by
// all test programs for its whole run. A test that holds it too long is
// ended with its stacks told, so that the others waiting get their turn.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "desktop/testing/x_display.h"

namespace wq::testing {

class GtkOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static inline XDisplay* display_ = nullptr;
  static inline bool gtk_ready_ = false;

 private:
  int lock_fd_ = -1;
  std::mutex watch_mutex_;
  std::condition_variable watch_wake_;
  bool ended_ = false;
  std::thread watchdog_;
};

}  // namespace wq::testing
