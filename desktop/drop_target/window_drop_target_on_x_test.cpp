// The window's drop target on a real display: a private Xvfb, the target
// window on the test's GTK loop, and another program (the drag source probe)
// that offers a uri-list or text over XDND, dragged from with xdotool as a
// user's mouse would.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "core/testing/scoped_env.h"
#include "desktop/drop_target/virtual_file_reader.h"
#include "desktop/drop_target/window_drop_target.h"
#include "desktop/testing/gtk_on_x.h"
#include "desktop/testing/pointer_drag.h"
#include "desktop/testing/program_run.h"
#include "desktop/testing/x_display.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using testing::spin_until;
using testing::XDisplay;

// The virtual files' scheme: "wqdrop:///name" reads the file name of the
// test's folder through GIO, as a phone's file would be read.
fs::path drop_virtual_folder;
GFile* lookup_drop_virtual(GVfs*, const char* uri, gpointer) {
  std::string_view rest(uri);
  rest.remove_prefix(std::string_view("wqdrop:///").size());
  return g_file_new_for_path((drop_virtual_folder / std::string(rest)).c_str());
}

class WindowDropTargetOnX : public testing::GtkOnX {
 protected:
  static void SetUpTestSuite() {
    GtkOnX::SetUpTestSuite();
    g_vfs_register_uri_scheme(g_vfs_get_default(), "wqdrop", lookup_drop_virtual, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  }

  void SetUp() override {
    GtkOnX::SetUp();
    if (HasFatalFailure()) return;
    drop_virtual_folder = temp_.path();
    output_ = fs::path(WRENQUILL_TEST_OUTPUT) / "drop_target";
    fs::create_directories(output_);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Drop target");
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_window_move(GTK_WINDOW(window_), 500, 0);
    DropHandler handler;
    handler.on_drag_event = [this](const DragEvent& event) { events_.push_back(event); };
    handler.accepts_virtual_file = [](std::string_view name) { return name.ends_with(".mp4"); };
    handler.receive_virtual_files = [this](const std::vector<VirtualFile>& files) { received_ = files; };
    take_window_drops(window_, std::move(handler));
    gtk_widget_show_all(window_);
    ASSERT_TRUE(spin_until([] {
      auto window = display_->find_window("Drop target");
      return window && window->viewable;
    }));
  }
  void TearDown() override {
    probe_.reset();
    if (window_) gtk_widget_destroy(window_);
    GtkOnX::TearDown();
  }

  // Another program's window at the left offers the data; the pointer
  // presses on it, moves in steps onto the target window and lets go. When
  // the window `takes` the data, the button is let go only once the window
  // was told the drag is over it, as a user lets go once the window shows it
  // takes the drop: a busy machine's probe may begin its drag after the
  // pointer arrived, and a drop let go before its first answer drops nothing.
  void drag_from_probe(const std::string& uri_list, const std::string& text, const char* shot,
                       bool takes = true) {
    // The probe stays until the next drag or the test's end: the window
    // reads the dropped data from it after the button is let go, which on a
    // busy machine may come well after the drag ends.
    probe_.reset();
    probe_.emplace(std::vector<std::string>{WRENQUILL_DRAG_SOURCE_PROBE, "0", "0", uri_list, text},
                   std::map<std::string, std::optional<std::string>>{{"DISPLAY", display_->name()},
                                                                     {"NO_AT_BRIDGE", "1"}},
                   output_, "probe");
    ASSERT_TRUE(spin_until([] {
      auto window = display_->find_window("Drag source probe");
      return window && window->viewable;
    }));
    testing::PointerDrag drag{.from_x = 150, .from_y = 150, .to_x = 700, .to_y = 150};
    drag.before_release = [&] {
      int stir = 0;
      if (takes)
        EXPECT_TRUE(spin_until([&] {
          if (!all<DragOver>().empty()) return true;
          testing::xdotool_beside_loop(display_->name(),
                                       {"mousemove", std::to_string(drag.to_x + 3 + (++stir % 2)), "153"});
          return false;
        })) << "the window was never told the drag is over it";
      if (shot) EXPECT_TRUE(display_->screenshot(output_ / shot));
    };
    testing::drag_pointer(display_->name(), drag);
  }

  template <typename Event>
  std::vector<const Event*> all() const {
    std::vector<const Event*> found;
    for (const DragEvent& event : events_)
      if (const auto* each = std::get_if<Event>(&event)) found.push_back(each);
    return found;
  }

  testing::TempDir temp_;
  fs::path output_;
  GtkWidget* window_ = nullptr;
  std::vector<DragEvent> events_;
  std::optional<std::vector<VirtualFile>> received_;
  std::optional<testing::ProgramRun> probe_;
};

TEST_F(WindowDropTargetOnX, FilesDroppedFromAnotherProgramArriveAsPaths) {
  drag_from_probe("file:///videos/Harbour%20call.mp4\r\nfile://elsewhere/x.mp4\r\n", "https://example.com/v",
                  "drop-target-files-over.png");
  ASSERT_TRUE(spin_until([&] { return !all<DragDrop>().empty(); }));
  auto enters = all<DragEnter>();
  ASSERT_EQ(enters.size(), 1u);
  EXPECT_EQ(enters[0]->paths, std::vector<std::string>{"/videos/Harbour call.mp4"});
  EXPECT_FALSE(all<DragOver>().empty());
  auto drop = all<DragDrop>()[0];
  EXPECT_EQ(drop->paths, std::vector<std::string>{"/videos/Harbour call.mp4"});
  EXPECT_GT(drop->position.x, 150);
  EXPECT_TRUE(all<DragLeave>().empty());
  EXPECT_FALSE(received_);
}

TEST_F(WindowDropTargetOnX, LinksFromTextAreCappedAndOtherTextIsRefused) {
  std::string many;
  for (int i = 0; i < 51; ++i) many += "https://example.com/v/" + std::to_string(i) + "\n";
  drag_from_probe("-", many, nullptr);
  ASSERT_TRUE(spin_until([&] { return !all<DragDrop>().empty(); }));
  EXPECT_EQ(all<DragDrop>()[0]->paths.size(), 50u);
  EXPECT_EQ(all<DragEnter>()[0]->paths.back(), "https://example.com/v/49");

  // A line that is no link: the window takes nothing and says nothing.
  events_.clear();
  drag_from_probe("-", "https://example.com/v/1\nhello there\n", nullptr, false);
  testing::spin_for(1000);
  EXPECT_TRUE(events_.empty());
}

TEST_F(WindowDropTargetOnX, VirtualFilesAreHandedOverToBeReceived) {
  std::ofstream(temp_.path() / "clip.mp4", std::ios::binary) << std::string(5000, 'v');
  drag_from_probe("wqdrop:///notes.txt\r\nwqdrop:///clip.mp4\r\n", "-", "drop-target-virtual-over.png");
  ASSERT_TRUE(spin_until([&] { return received_.has_value(); }));
  EXPECT_EQ(all<DragEnter>()[0]->paths, std::vector<std::string>{"clip.mp4"});
  // The drop itself names nothing to add: the files are received.
  EXPECT_TRUE(all<DragDrop>()[0]->paths.empty());
  ASSERT_EQ(received_->size(), 1u);
  EXPECT_EQ((*received_)[0].index, 1u);

  std::string got;
  std::atomic<bool> cancel{false};
  auto read = read_virtual_file((*received_)[0].uri,
                                [&](std::string_view bytes) -> Result<void> {
                                  got += bytes;
                                  return {};
                                },
                                cancel);
  ASSERT_TRUE(read);
  EXPECT_EQ(got, std::string(5000, 'v'));
}

}  // namespace
}  // namespace wq
