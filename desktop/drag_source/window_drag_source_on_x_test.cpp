// Dragging files out of a window on a real display: a private Xvfb, the
// dragging window on the test's GTK loop, and another program (the drop
// target probe) that takes the drop as a file manager would and reports
// each file's size and digest. xdotool moves the mouse as a user would.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "core/store/paths.h"
#include "core/testing/scoped_env.h"
#include "desktop/clips/testing/clips_world.h"
#include "desktop/drag_source/drag_commands.h"
#include "desktop/drag_source/drag_picture.h"
#include "desktop/drag_source/window_drag_source.h"
#include "desktop/edits/edit_commands.h"
#include "desktop/testing/gtk_on_x.h"
#include "desktop/testing/pointer_drag.h"
#include "desktop/testing/program_run.h"
#include "desktop/testing/x_display.h"

// After everything else: Xlib's macros clash with names in other headers.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace wq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::spin_until;
using testing::XDisplay;

// A dragged file whose state the test changes as the clips job would.
class FileBeingMade : public DragItem {
 public:
  explicit FileBeingMade(DragFileState state) : state_(std::make_shared<DragFileState>(std::move(state))) {}
  std::string name() const override { return "clip.mp4"; }
  DragFileState state() const override { return *state_; }
  std::string type_identifier() const override { return "public.mpeg-4"; }
  void release() override {}
  void start_making() override {
    ++*starts_;
    if (on_start) on_start();
  }
  std::shared_ptr<DragFileState> state_;
  std::shared_ptr<int> starts_ = std::make_shared<int>(0);
  std::function<void()> on_start;
};

class WindowDragSourceOnX : public testing::GtkOnX {
 protected:
  void SetUp() override {
    GtkOnX::SetUp();
    if (HasFatalFailure()) return;
    output_ = fs::path(WRENQUILL_TEST_OUTPUT) / "drag_source";
    fs::create_directories(output_);
    video_ = temp_.path() / "Harbour call 00h01m02.000s-00h01m05.000s.mp4";
    std::string bytes(300'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
    std::ofstream(video_, std::ios::binary) << bytes;
    digest_ = testing::run_and_read({"/usr/bin/sha256sum", video_.string()}).substr(0, 64);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Dragging window");
    gtk_window_set_default_size(GTK_WINDOW(window_), 300, 300);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK);
    // As the page does: the press asks for the drag while the button is held.
    g_signal_connect(window_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       auto* test = static_cast<WindowDragSourceOnX*>(self);
                       if (test->next_)
                         test->started_ = start_window_drag(test->window_, std::move(*test->next_));
                       test->next_.reset();
                       return gboolean(false);
                     }),
                     this);
    gtk_widget_show_all(window_);
    ASSERT_TRUE(spin_until([] {
      auto window = display_->find_window("Dragging window");
      return window && window->viewable;
    }));
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    GtkOnX::TearDown();
  }

  std::unique_ptr<testing::ProgramRun> start_probe(const char* answer) {
    auto probe = std::make_unique<testing::ProgramRun>(
        std::vector<std::string>{WRENQUILL_DROP_TARGET_PROBE, "500", "0", answer},
        std::map<std::string, std::optional<std::string>>{{"DISPLAY", display_->name()},
                                                          {"NO_AT_BRIDGE", "1"}},
        output_, std::string("probe-") + answer);
    EXPECT_TRUE(spin_until([] {
      auto window = display_->find_window("Drop target probe");
      return window && window->viewable;
    }));
    receiver_ = probe.get();
    return probe;
  }

  // How often the receiver has answered a drag over it; a drag let go
  // before an answer reached it drops nothing.
  size_t answers() const {
    if (!receiver_) return 0;
    const std::string said = receiver_->stderr_text();
    size_t count = 0;
    for (size_t at = said.find("answered\n"); at != std::string::npos; at = said.find("answered\n", at + 1))
      ++count;
    return count;
  }
  // Before letting go over the receiver at (x, y): waits until it has
  // answered since `before`, stirring the pointer by a pixel. A receiver
  // still starting may map its window under a pointer at rest, or a window
  // of the one before may still be there, and neither answers.
  void wait_for_answer(size_t before, int x, int y) {
    int stir = 0;
    const bool answered = spin_until([&] {
      if (answers() > before) return true;
      testing::xdotool_beside_loop(
          display_->name(), {"mousemove", std::to_string(x + 3 + (++stir % 2)), std::to_string(y + 3)});
      return false;
    });
    EXPECT_TRUE(answered) << "the receiver never answered the drag; " << what_the_screen_holds();
  }
  // For a failed wait: whether the drag began, the windows on the screen
  // from the bottom up, where the pointer is, and a screenshot.
  std::string what_the_screen_holds() const {
    std::ostringstream said;
    said << "the drag "
         << (started_ ? (*started_ ? "began" : started_->error().message()) : "was never asked for")
         << "; windows from the bottom:";
    for (const auto& window : display_->mapped_windows())
      said << " " << window.id << " " << window.width << "x" << window.height << "+" << window.x << "+"
           << window.y << ";";
    said << " pointer: "
         << testing::run_and_read({"/usr/bin/xdotool", "getmouselocation"}, {{"DISPLAY", display_->name()}});
    display_->screenshot(output_ / "drag-source-never-answered.png");
    return said.str();
  }
  // Of the top-most window at (x, y), asked of the X server on a connection
  // of the test's own: whether it is a picture over the windows (override
  // redirect), and how many rectangles its input region has (where a press
  // on it goes to it rather than to what lies under it).
  struct TopWindow {
    bool over_the_windows = false;
    int input_rectangles = -1;
  };
  TopWindow window_at(int x, int y) const {
    TopWindow found;
    Display* display = XOpenDisplay(display_->name().c_str());
    if (!display) return found;
    Window root{}, parent{}, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || x < a.x ||
            x >= a.x + a.width || y < a.y || y >= a.y + a.height)
          continue;
        found.over_the_windows = a.override_redirect;
        int ordering = 0;
        XRectangle* rectangles =
            XShapeGetRectangles(display, children[i], ShapeInput, &found.input_rectangles, &ordering);
        if (rectangles) XFree(rectangles);
        break;
      }
      if (children) XFree(children);
    }
    XCloseDisplay(display);
    return found;
  }

  // Drags from the window to (x, y) with `items`; gives how it ended.
  DragFacts drag_to(int x, int y, std::vector<std::unique_ptr<DragItem>> items, const char* shot = nullptr,
                    std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::optional<DragFacts> ended;
    started_.reset();
    next_.emplace();
    next_->items = std::move(items);
    next_->picture = built_in_drag_picture();
    next_->wait_bound = bound;
    next_->let_go = [this] { ++let_go_; };
    next_->ended = [&](const DragFacts& facts) { ended = facts; };
    testing::PointerDrag drag{.from_x = 150, .from_y = 150, .to_x = x, .to_y = y};
    const size_t answered = answers();
    // A drop back on the dragging window (300 x 300 at the corner) has no receiver to hear.
    const bool onto_receiver = x >= 300 || y >= 300;
    drag.before_release = [&] {
      if (onto_receiver) wait_for_answer(answered, x, y);
      if (shot) {
        EXPECT_TRUE(display_->screenshot(output_ / shot));
      }
    };
    testing::drag_pointer(display_->name(), drag);
    EXPECT_TRUE(started_ && *started_);
    EXPECT_TRUE(spin_until([&] { return ended.has_value(); }));
    return ended.value_or(DragFacts{});
  }

  static std::vector<std::unique_ptr<DragItem>> one(std::unique_ptr<DragItem> item) {
    std::vector<std::unique_ptr<DragItem>> items;
    items.push_back(std::move(item));
    return items;
  }

  testing::TempDir temp_;
  fs::path output_;
  fs::path video_;
  std::string digest_;
  GtkWidget* window_ = nullptr;
  std::optional<WindowDrag> next_;
  std::optional<Result<void>> started_;
  int let_go_ = 0;
  testing::ProgramRun* receiver_ = nullptr;  // the last one started
};

TEST_F(WindowDragSourceOnX, AMadeFileArrivesWholeAndAMoveLeavesItInPlace) {
  for (const char* answer : {"copy", "move"}) {
    auto probe = start_probe(answer);
    DragFacts facts = drag_to(650, 150, one(std::make_unique<FileBeingMade>(DragFileMade{video_.string()})),
                              answer == std::string("copy") ? "drag-source-over-receiver.png" : nullptr);
    ASSERT_TRUE(spin_until([&] { return probe->stdout_text().find("done") != std::string::npos; })) << answer;
    EXPECT_EQ(probe->stdout_text(), "file 300000 " + digest_ + " " + video_.string() + "\ndone\n") << answer;
    EXPECT_TRUE(facts.taken) << answer;
    EXPECT_TRUE(facts.paths_given) << answer;
    EXPECT_FALSE(facts.own_drop) << answer;
    EXPECT_TRUE(drag_ended(facts, 1).delivered) << answer;
    EXPECT_TRUE(fs::exists(video_)) << answer;
  }
  EXPECT_EQ(let_go_, 2);
}

TEST_F(WindowDragSourceOnX, AFileBeingMadeIsWaitedForWhileTheWindowPaints) {
  auto probe = start_probe("copy");
  auto item = std::make_unique<FileBeingMade>(DragFileNotMadeYet{});
  auto state = item->state_;
  auto starts = item->starts_;
  // The file is made 2 s after the receiver asked; a timer of the window
  // keeps ticking meanwhile.
  int ticks = 0;
  guint ticker = g_timeout_add(
      50, +[](gpointer count) { return ++*static_cast<int*>(count), gboolean(true); }, &ticks);
  int ticks_at_ask = -1;
  struct Making {
    std::shared_ptr<DragFileState> state;
    std::string path;
  } making{state, video_.string()};
  item->on_start = [&] {
    ticks_at_ask = ticks;
    g_timeout_add(
        2000,
        +[](gpointer data) {
          auto* making = static_cast<Making*>(data);
          *making->state = DragFileMade{making->path};
          return gboolean(false);
        },
        &making);
  };
  DragFacts facts = drag_to(650, 150, one(std::move(item)));
  g_source_remove(ticker);
  ASSERT_TRUE(spin_until([&] { return probe->stdout_text().find("done") != std::string::npos; }));
  EXPECT_EQ(*starts, 1);
  EXPECT_EQ(probe->stdout_text(), "file 300000 " + digest_ + " " + video_.string() + "\ndone\n");
  EXPECT_TRUE(drag_ended(facts, 1).delivered);
  ASSERT_GE(ticks_at_ask, 0);
  // 2 s at 50 ms: the loop ran all along (a generous bound for a busy machine).
  EXPECT_GT(ticks - ticks_at_ask, 10);
}

TEST_F(WindowDragSourceOnX, AFileNeverMadeEndsAtTheBoundWithTheReceiversName) {
  auto probe = start_probe("copy");
  DragFacts facts = drag_to(650, 150, one(std::make_unique<FileBeingMade>(DragFileNotMadeYet{})), nullptr,
                            std::chrono::milliseconds(1500));
  DragEnded ended = drag_ended(facts, 3);
  EXPECT_FALSE(ended.delivered);
  EXPECT_TRUE(ended.finished_only);
  EXPECT_EQ(ended.receiver, "Wrenquill_drop_target_probe");
}

// A file the receiver asks for that is never made, known to the test by
// what happens to it: whether the drag still asks its state after the drag
// has ended, and when the drag lets go of it.
class FileNeverMade : public DragItem {
 public:
  struct Seen {
    bool drag_ended = false;
    int asked_after_end = 0;
    bool released = false;
  };
  explicit FileNeverMade(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
  ~FileNeverMade() override { seen_->released = true; }
  std::string name() const override { return "clip.mp4"; }
  DragFileState state() const override {
    if (seen_->drag_ended) ++seen_->asked_after_end;
    return DragFileNotMadeYet{};
  }
  std::string type_identifier() const override { return "public.mpeg-4"; }
  void release() override {}
  void start_making() override {}

 private:
  std::shared_ptr<Seen> seen_;
};

// A receiver that stops waiting for a file still being made finishes the
// drop while the source waits inside the receiver's request: the drag ends
// then, and the wait with it, long before its own bound.
TEST_F(WindowDragSourceOnX, AReceiverThatGivesUpEndsTheWait) {
  auto probe = start_probe("give-up");
  auto seen = std::make_shared<FileNeverMade::Seen>();
  std::optional<DragFacts> ended;
  next_.emplace();
  next_->items = one(std::make_unique<FileNeverMade>(seen));
  next_->picture = built_in_drag_picture();
  next_->ended = [&](const DragFacts& facts) {
    seen->drag_ended = true;
    ended = facts;
  };
  const size_t answered = answers();
  testing::drag_pointer(display_->name(),
                        {.from_x = 150, .from_y = 150, .to_x = 650, .to_y = 150, .before_release = [&] {
                           wait_for_answer(answered, 650, 150);
                           // The drag's picture, under the pointer, takes no press: when the drop
                           // fails it slides back over the window, and a press there at once (the
                           // user taking the clip again) belongs to the window.
                           const TopWindow picture = window_at(653, 153);
                           EXPECT_TRUE(picture.over_the_windows);
                           EXPECT_EQ(picture.input_rectangles, 0);
                         }});
  ASSERT_TRUE(started_ && *started_);
  ASSERT_TRUE(spin_until([&] { return ended.has_value() && seen->released; }));
  EXPECT_EQ(probe->stdout_text(), "gave up\n");
  EXPECT_EQ(seen->asked_after_end, 0);
  DragEnded outcome = drag_ended(*ended, 4);
  EXPECT_EQ(outcome.ending, DragEnding::elsewhere);
  EXPECT_FALSE(outcome.delivered);
  EXPECT_FALSE(outcome.failed);
  EXPECT_TRUE(outcome.finished_only);
  EXPECT_EQ(outcome.receiver, "Wrenquill_drop_target_probe");

  // The window goes on: the next drag delivers.
  probe.reset();
  auto copier = start_probe("copy");
  DragFacts next = drag_to(650, 150, one(std::make_unique<FileBeingMade>(DragFileMade{video_.string()})));
  ASSERT_TRUE(spin_until([&] { return copier->stdout_text().find("done") != std::string::npos; }));
  EXPECT_TRUE(drag_ended(next, 5).delivered);
}

TEST_F(WindowDragSourceOnX, EscapeCallsItOffAndADropBackOnTheWindowIsBack) {
  auto probe = start_probe("copy");
  std::optional<DragFacts> ended;
  next_.emplace();
  next_->items = one(std::make_unique<FileBeingMade>(DragFileMade{video_.string()}));
  next_->ended = [&](const DragFacts& facts) { ended = facts; };
  testing::drag_pointer(display_->name(),
                        {.from_x = 150, .from_y = 150, .to_x = 650, .to_y = 150, .before_release = [] {
                           testing::xdotool_beside_loop(display_->name(), {"key", "Escape"});
                         }});
  ASSERT_TRUE(spin_until([&] { return ended.has_value(); }));
  EXPECT_EQ(drag_ended(*ended, 1).ending, DragEnding::called_off);

  DragFacts back = drag_to(250, 200, one(std::make_unique<FileBeingMade>(DragFileMade{video_.string()})));
  EXPECT_EQ(drag_ended(back, 1).ending, DragEnding::back);
  EXPECT_EQ(let_go_, 0);
  testing::spin_for(500);
  EXPECT_EQ(probe->stdout_text(), "");
}

// The drag commands on the same display and a real library: a drag of an
// edit that never began (the button was already up) hands nothing out, so
// the edit's hand-out file is not counted as given to anyone.
class DragCommandsOnX : public testing::GtkOnX {
 protected:
  void SetUp() override {
    GtkOnX::SetUp();
    if (HasFatalFailure()) return;
    world_ = std::make_unique<testing::ClipsWorld>();
    register_edit_lifecycle_commands(world_->registry);
    register_piece_commands(world_->registry);
    register_drag_commands(world_->registry);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show_all(window_);
    world_->state.manage(std::make_shared<DragWindow>(DragWindow{window_}));
  }
  void TearDown() override {
    world_.reset();
    if (window_) gtk_widget_destroy(window_);
    GtkOnX::TearDown();
  }

  std::unique_ptr<testing::ClipsWorld> world_;
  GtkWidget* window_ = nullptr;
};

TEST_F(DragCommandsOnX, AnEditDragThatNeverBeganHandsNothingOut) {
  testing::ClipsWorld& world = *world_;
  const int64_t vod = world.add_file_vod(world.paths().root / "talk.mp4", 600);
  const int64_t edit = world.json("create_edit")["id"];
  world.json("add_range_to_edit",
             {{"editId", edit}, {"vodId", vod}, {"start", 1}, {"end", 2}, {"title", "One"}});
  const fs::path render = clips_dir(world.paths().root) / (std::to_string(edit) + "-1.mp4");
  testing::write_file(render, "the edit's render");
  world.exec("UPDATE renders SET status = 'ready', file_ext = 'mp4', make = 1 WHERE clip_id = ?1", edit);

  // No button is down: the drag can't begin. The command waits for the
  // main thread, whose loop the test turns.
  std::string answer;
  std::atomic<bool> answered = false;
  std::thread call([&] {
    answer = world.call("drag_edit", {{"id", edit}, {"drag", 3u}});
    answered = true;
  });
  const bool in_time = spin_until([&] { return answered.load(); });
  call.join();
  ASSERT_TRUE(in_time);
  EXPECT_EQ(answer, "false");
  EXPECT_EQ(world.scalar("SELECT handed_out FROM renders WHERE clip_id = ?1", edit), 0);
  for (const auto& event : world.events.events()) EXPECT_NE(event.name, "drag-ended");
}

}  // namespace
}  // namespace wq
