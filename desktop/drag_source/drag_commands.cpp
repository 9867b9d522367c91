// drag_clip, drag_edit and drag_before_made.

#include "desktop/drag_source/drag_commands.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/base/file_facts.h"
#include "core/base/utf8.h"
#include "core/clips/clip_handout.h"
#include "core/clips/clip_rows.h"
#include "core/clips/render_rows.h"
#include "core/renders/clip_export.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/drag_source/clip_drag_states.h"
#include "desktop/drag_source/drag_picture.h"
#include "desktop/drag_source/drag_request.h"
#include "desktop/drag_source/dragged_clip_file.h"
#include "desktop/drag_source/window_drag_source.h"
#include "desktop/edits/edit_commands.h"
#include "desktop/shell/main_thread.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

bool drags_wait_for_files() {
  const char* value = std::getenv("WRENQUILL_DRAG_WAITS");
  return value && std::string_view(value) == "1";
}

// The edit's file: made from the start.
class MadeFile : public DragItem {
 public:
  explicit MadeFile(fs::path path) : path_(std::move(path)) {}
  std::string name() const override { return lossy_utf8(path_.filename().string()); }
  DragFileState state() const override { return DragFileMade{path_.string()}; }
  std::string type_identifier() const override { return std::string(uniform_type_of(name())); }
  void release() override {}
  void start_making() override {}

 private:
  fs::path path_;
};

void emit_drag_ended(EventSink& events, const DragFacts& facts, std::optional<uint64_t> drag) {
  events.emit("drag-ended", drag_ended_json(drag_ended(facts, drag)));
}

// The end of a drag, on the main thread: when the receiver got the files
// where they lie (`delivered`), `raise` notes them handed out before `end`
// releases the hold, so nothing deletes them from under it. The main thread
// never waits long for the library behind a render step: past the bound, a
// thread of its own waits for it.
void end_drag(const std::shared_ptr<CoreState>& core, bool delivered, std::function<void(LibraryDb&)> raise,
              std::function<void()> end) {
  if (!delivered) return end();
  auto finish = [core, raise = std::move(raise), end = std::move(end)](std::unique_lock<std::mutex> lock) {
    raise(core->library.value);
    lock.unlock();
    end();
  };
  auto lock = lock_briefly(core->library.mutex);
  if (lock.owns_lock()) return finish(std::move(lock));
  std::thread([core, finish = std::move(finish)] { finish(std::unique_lock(core->library.mutex)); }).detach();
}

Result<DragWindow> drag_window(CommandContext& context) {
  auto window = context.state<DragWindow>();
  if (!window || !(*window)->window) return fail("Dragging out needs the program's window.");
  return **window;
}

// Starts the drag on the main thread: true when it began, false when the
// button was already up.
Result<Answer> run_drag(WindowDrag drag, const DragWindow& window) {
  drag.pressed = window.web_view;
  Result<void> started = run_on_main([&] { return start_window_drag(window.window, std::move(drag)); });
  if (!started && started.error().message() == released_early_sentence) return Answer::of(false);
  if (!started) return fail(std::move(started.error()));
  return Answer::of(true);
}

Result<Answer> drag_edit(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  WQ_TRY(DragWindow window, drag_window(context));
  const int64_t id = context.args().get<int64_t>("id");
  const std::optional<uint64_t> drag_id = context.args().optional<uint64_t>("drag");
  auto hold = std::make_shared<DragHold>(core->jobs, std::vector<int64_t>{id});
  WQ_TRY(const fs::path file, rendered_edit_file(*core, id));
  // The render itself, offered where a hand-out couldn't be made, is the
  // receiver's from the start; a hand-out file only once it reached one.
  const bool handout = in_edit_folder(*core, id, file);
  if (!handout) mark_handed_out(*core, id, file);

  WindowDrag drag;
  drag.items.push_back(std::make_unique<MadeFile>(file));
  drag.picture = built_in_drag_picture();
  drag.ended = [core, id, handout, hold, drag_id, events = &context.events()](const DragFacts& facts) {
    end_drag(
        core, handout && drag_ended(facts, drag_id).delivered,
        [id](LibraryDb& db) { (void)mark_render_handed_out(db, id); },
        [hold, events, facts, drag_id] {
          hold->release();
          emit_drag_ended(*events, facts, drag_id);
        });
  };
  return run_drag(std::move(drag), window);
}

Result<Answer> drag_clip(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  WQ_TRY(DragWindow window, drag_window(context));
  const CommandCall& call = context.call();
  auto header = [&](const char* name) -> std::optional<std::string_view> {
    const std::string* value = call.header(name);
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
  };
  std::optional<std::vector<int64_t>> ids = clip_ids_from_header(header("clip"));
  if (!ids) return fail("No clip named.");
  const std::optional<uint64_t> drag_id = drag_id_from_header(header("drag"));

  if (drags_wait_for_files()) {
    for (int64_t id : *ids) {
      std::lock_guard lock(core->library.mutex);
      DraggedFileStatus state = clip_file_state(core->library.value, id);
      if (std::holds_alternative<DragFileNotMadeYet>(state)) return fail("That clip's file isn't made yet.");
      if (const auto* failed = std::get_if<DragFileFailed>(&state))
        return fail("Couldn't make the clip: " + failed->text);
    }
  }
  // The dragged clips still waiting go first, in the drag's order.
  for (auto id = ids->rbegin(); id != ids->rend(); ++id) {
    if (core->jobs.clips.is_waiting(*id)) core->jobs.clips.queue_job_first(*id);
  }

  std::string picture = call.bytes();
  if (!usable_drag_picture(picture)) {
    std::ifstream in(clip_thumb_path(core->paths.root, ids->front()), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    picture = in ? bytes.str() : built_in_drag_picture();
  }

  auto clips = std::make_shared<std::vector<DraggedClip>>();
  {
    std::lock_guard lock(core->library.mutex);
    const bool mov = is_mov_codec(export_encoding(*core).codec);
    for (int64_t id : *ids) clips->push_back({id, clip_handout_name(core->library.value, mov, id)});
  }
  auto hold = std::make_shared<DragHold>(core->jobs, *ids);
  auto states = std::make_shared<const DragStates>([core, clips] { return clip_drag_states(*core, *clips); });
  // The page hears once per drag how many clips a receiver waits for.
  auto making_sent = std::make_shared<std::atomic<bool>>(false);
  EventSink* events = &context.events();
  auto start = std::make_shared<const DragStartMaking>([core, clips, making_sent, drag_id, events] {
    uint64_t making = 0;
    for (const DraggedClip& clip : *clips) {
      auto lock = lock_briefly(core->library.mutex);
      if (!lock.owns_lock() ||
          std::holds_alternative<DragFileNotMadeYet>(clip_file_state(core->library.value, clip.id)))
        ++making;
    }
    if (making == 0 || making_sent->exchange(true)) return;
    nlohmann::ordered_json payload;
    payload["drag"] = drag_id ? nlohmann::ordered_json(*drag_id) : nullptr;
    payload["making"] = making;
    events->emit("drag-making", payload);
  });

  WindowDrag drag;
  for (std::size_t at = 0; at < clips->size(); ++at) {
    DraggedClipFile::Source source{true, (*clips)[at].id, (*clips)[at].name, at};
    drag.items.push_back(std::make_unique<DraggedClipFile>(source, states, start, nullptr));
  }
  drag.picture = std::move(picture);
  drag.ended = [core, clips, hold, drag_id, events](const DragFacts& facts) {
    end_drag(
        core, drag_ended(facts, drag_id).delivered,
        [clips](LibraryDb& db) {
          for (const DraggedClip& clip : *clips) (void)mark_render_handed_out(db, clip.id);
        },
        [hold, events, facts, drag_id] {
          hold->release();
          emit_drag_ended(*events, facts, drag_id);
        });
  };
  return run_drag(std::move(drag), window);
}

}  // namespace

void register_drag_commands(CommandRegistry& registry) {
  registry.add("drag_clip", drag_clip);
  registry.add("drag_edit", drag_edit);
  registry.add("drag_before_made",
               [](CommandContext&) -> Result<Answer> { return Answer::of(!drags_wait_for_files()); });
}

}  // namespace wq
