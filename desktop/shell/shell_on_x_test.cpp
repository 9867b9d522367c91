// The shell's clipboard and message boxes on a real display: a private Xvfb,
// GTK on the test's thread, and the system's own tools on the other side
// (xclip reads the clipboard, xdotool presses keys).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "desktop/shell/clipboard.h"
#include "desktop/shell/dialogs.h"
#include "desktop/testing/program_run.h"
#include "desktop/testing/x_display.h"

namespace wq {
namespace {

using testing::XDisplay;

class ShellOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new XDisplay();
    if (!display_->ok()) return;
    setenv("DISPLAY", display_->name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // No accessibility bus on the private server: the bridge that fails to
    // find one leaves what it had set up allocated.
    setenv("NO_AT_BRIDGE", "1", 1);
    gtk_ready_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(display_->ok() && gtk_ready_); }

  // Runs GTK's loop until `done` holds; false when a minute passes first
  // (a wait for a loaded machine, not a timing check).
  static bool spin_until(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      while (g_main_context_iteration(nullptr, false)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Runs a tool of the display to its end while GTK's loop keeps answering.
  static std::string run_beside_loop(std::vector<std::string> argv) {
    auto run = std::async(std::launch::async, [argv = std::move(argv)] {
      return testing::run_and_read(argv, {{"DISPLAY", display_->name()}});
    });
    EXPECT_TRUE(
        spin_until([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return run.get();
  }

  static bool dialog_shown(const char* title) {
    auto window = display_->find_window(title);
    return window && window->viewable;
  }

  static inline XDisplay* display_ = nullptr;
  static inline bool gtk_ready_ = false;
};

TEST_F(ShellOnX, ClipboardTextIsWhatAnotherProgramReads) {
  ASSERT_TRUE(write_clipboard_text("naïve — copied\nline two"));
  EXPECT_EQ(run_beside_loop({"/usr/bin/xclip", "-o", "-selection", "clipboard"}), "naïve — copied\nline two");
}

TEST_F(ShellOnX, AMessageBoxAnswersTheKeyPressed) {
  struct Case {
    const char* key;
    std::optional<size_t> answer;
  };
  // Return takes the affirmative button; Escape closes the box without a choice.
  for (Case each : {Case{"Return", 0}, Case{"Escape", std::nullopt}}) {
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent);
    std::optional<Result<std::optional<size_t>>> answer;
    message_dialog(GTK_WINDOW(parent), {.title = "Question", .message = "Go on?", .buttons = {"Yes", "No"}},
                   [&](Result<std::optional<size_t>> got) { answer = std::move(got); });
    ASSERT_TRUE(spin_until([] { return dialog_shown("Question"); }));
    run_beside_loop({"/usr/bin/xdotool", "search", "--name", "^Question$", "windowfocus", "key", each.key});
    ASSERT_TRUE(spin_until([&] { return answer.has_value(); })) << each.key;
    ASSERT_TRUE(*answer) << each.key;
    EXPECT_EQ(**answer, each.answer) << each.key;
    gtk_widget_destroy(parent);
    ASSERT_TRUE(spin_until([] { return !dialog_shown("Question"); }));
  }
}

TEST_F(ShellOnX, AMessageBoxLeftOpenGoesWithItsWindowAndHoldsNothingUp) {
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(parent);
  std::optional<Result<std::optional<size_t>>> answer;
  message_dialog(GTK_WINDOW(parent), {.title = "Left open", .message = "Nobody answers."},
                 [&](Result<std::optional<size_t>> got) { answer = std::move(got); });
  ASSERT_TRUE(spin_until([] { return dialog_shown("Left open"); }));
  // As at exit: the window goes, and the loop ends at the next turn.
  gtk_widget_destroy(parent);
  GMainLoop* loop = g_main_loop_new(nullptr, false);
  g_idle_add(
      +[](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_TRUE(spin_until([] { return !dialog_shown("Left open"); }));
  // No choice was made, so none is reported.
  EXPECT_TRUE(!answer || (*answer && !**answer));
}

}  // namespace
}  // namespace wq
