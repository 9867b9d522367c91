#pragma once
// A private X server with GTK started on it, for tests whose windows run
// on the test's own thread: one Xvfb per test program, DISPLAY pointed at it
// and Wayland left out.

#include <gtest/gtest.h>

#include "desktop/testing/x_display.h"

namespace wq::testing {

class GtkOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override { ASSERT_TRUE(display_ && display_->ok() && gtk_ready_); }

  static inline XDisplay* display_ = nullptr;
  static inline bool gtk_ready_ = false;
};

}  // namespace wq::testing
