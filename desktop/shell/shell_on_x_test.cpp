// The shell's clipboard and message boxes on a real display: a private Xvfb,
// GTK on the test's thread, and the system's own tools on the other side
// (xclip reads the clipboard, xdotool presses keys).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "desktop/shell/clipboard.h"
#include "desktop/shell/dialogs.h"
#include "desktop/shell/settings_store.h"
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
    // As the program's shell does before GTK starts.
    keep_gtk_choices_in_memory_without_session_bus();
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

  // The "Open" button of the file dialog titled `title`, as the user sees it.
  static GtkWidget* open_button_of(const char* title) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
      if (GTK_IS_DIALOG(item->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0)
        found = gtk_dialog_get_widget_for_response(GTK_DIALOG(item->data), GTK_RESPONSE_ACCEPT);
    g_list_free(windows);
    return found;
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

// GTK's file chooser shows its location entry on Ctrl+L; a user who types
// the path picks the file with nothing written on standard error, also when
// the key's press and release reach the dialog together (a quick keystroke,
// a busy machine), before the entry is drawn.
TEST_F(ShellOnX, TypingAPathInTheFileDialogPicksTheFileWithoutComplaints) {
  const std::string folder = ::testing::TempDir() + "file-dialog-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string video = folder + "/tone.mp4";
  { std::ofstream(video) << "not really a video"; }
  // What the terminal would show: GTK's complaints, and the settings
  // store's, which writes what the chooser keeps as it closes (without a
  // session bus each write fails with a warning).
  ::testing::internal::CaptureStderr();
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(parent);
  std::optional<Result<std::optional<std::vector<std::string>>>> answer;
  const OpenDialogOptions options{.title = "Pick a video",
                                  .filters = {{"Video", {"mp4"}}},
                                  .default_path = std::nullopt,
                                  .multiple = false,
                                  .directory = false};
  open_file_dialog(GTK_WINDOW(parent), options,
                   [&](Result<std::optional<std::vector<std::string>>> got) { answer = std::move(got); });
  ASSERT_TRUE(spin_until([] { return dialog_shown("Pick a video"); }));
  // While GTK's loop waits, so that the press and the release are queued together.
  testing::run_and_read(
      {"/usr/bin/xdotool", "search", "--name", "^Pick a video$", "windowfocus", "--sync", "key", "ctrl+l"},
      {{"DISPLAY", display_->name()}});
  run_beside_loop({"/usr/bin/xdotool", "type", "--delay", "5", video});
  // The user clicks "Open" once it lights up (the chooser has looked the
  // typed path up).
  GtkWidget* open = nullptr;
  ASSERT_TRUE(spin_until([&] {
    open = open_button_of("Pick a video");
    return open && gtk_widget_is_sensitive(open);
  }));
  GtkAllocation box;
  gtk_widget_get_allocation(open, &box);
  gint x = 0;
  gint y = 0;
  gdk_window_get_origin(gtk_widget_get_window(open), &x, &y);
  run_beside_loop({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x + box.x + box.width / 2),
                   std::to_string(y + box.y + box.height / 2), "click", "1"});
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  ASSERT_TRUE(*answer);
  EXPECT_EQ(**answer, std::optional(std::vector<std::string>{video}));
  gtk_widget_destroy(parent);
  ASSERT_TRUE(spin_until([] { return !dialog_shown("Pick a video"); }));
  g_settings_sync();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("CRITICAL"), std::string::npos) << said;
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace wq
