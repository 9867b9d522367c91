/*
 * Answers the page's media commands. Each handler takes the shared CoreState from the context, and
 * the work on a VOD's row or file runs on the blocking pool while the handler waits for its
 * result. Results go back as JSON, raw bytes or null, and errors as their sentence, except in
 * storyboard_frame. peaks and storyboard_frame also use VodLibraryState, which keeps the peaks
 * locks and the storyboards between calls.
 */
#include "desktop/vod_library/media_commands.h"

#include "core/footage/footage_download.h"
#include "core/store/row_reader.h"
#include "core/vod_library/thumbnails.h"
#include "core/vod_library/vod_media.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/app_core/footage_places.h"
#include "desktop/commands/registry.h"
#include "desktop/shell/runtime.h"
#include "desktop/vod_library/storyboard_frames.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {

namespace {

// The handle borrows the core's mutex, so the core must outlive it; the pool lambdas hold their
// own copy of the core pointer for that.
LibraryHandle write_library(CoreState& core) {
  return {core.library.mutex, core.library.value};
}

Result<Answer> media_url(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  const int64_t id = context.args().get<int64_t>("id");
  // Checked before the address is built, so a VOD that is gone answers an error here and not a
  // dead address.
  WQ_CHECK(
      on_blocking_pool(context, [core = *core, id] { return check_vod_plays(write_library(*core), id); }));
  const MediaAddress& media = (*core)->media;
  return Answer::of(media.base_url + "/" + media.media_token + "/" + std::to_string(id));
}

Result<Answer> frame(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  const int64_t id = context.args().get<int64_t>("id");
  const double time = context.args().get<double>("time");
  // Empty bytes are a valid answer: in a 10 s video, time 60 gives no picture and no error, while
  // -5 still gives a picture and 1e13 is refused.
  auto jpeg = on_blocking_pool(
      context, [core = *core, id, time] { return vod_frame(write_library(*core), id, time); });
  if (!jpeg) return fail(std::move(jpeg.error()));
  return Answer::raw(std::move(*jpeg));
}

Result<Answer> frame_rate(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  const int64_t id = context.args().get<int64_t>("id");
  auto rate =
      on_blocking_pool(context, [core = *core, id] { return vod_frame_rate(write_library(*core), id); });
  if (!rate) return fail(std::move(rate.error()));
  // A VOD without a known rate answers null, which the page can tell from an error; 25 frames a
  // second answers 25.0.
  return Answer::of(*rate ? nlohmann::ordered_json(**rate) : nlohmann::ordered_json());
}

Result<Answer> peaks(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto own = context.state<VodLibraryState>();
  if (!own) return fail(own.error());
  const int64_t id = context.args().get<int64_t>("id");
  auto levels = on_blocking_pool(context, [core = *core, own = *own, id] {
    // The lock belongs to this VOD alone: a second call for the same id waits and then reads the
    // kept peaks, while other VODs' peaks go on.
    const auto compute_lock = own->peaks.of(id);
    // Nothing sets this flag, so a computation started here is not asked to stop.
    const std::atomic<bool> never{false};
    return vod_peaks(write_library(*core), id, *compute_lock, never);
  });
  if (!levels) return fail(std::move(levels.error()));
  return Answer::raw(std::move(*levels));
}

using Opener = std::function<Result<void>(const std::filesystem::path&)> ShellHooks::*;

// Finds the file with `find`, then hands it to the shell's opener.
template <typename Find>
Result<Answer> hand_to_shell(CommandContext& context, Find find, Opener opener) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  const int64_t id = context.args().get<int64_t>("id");
  // `find` can be captured by reference because this call returns only once the pool has run the
  // lambda.
  auto file = on_blocking_pool(context, [core = *core, id, &find] { return find(write_library(*core), id); });
  if (!file) return fail(std::move(file.error()));
  ShellHooks* shell = context.env().shell;
  // Either the shell or the single hook may be unset, and calling an empty std::function throws.
  // The file is looked up first, so a missing VOD is reported ahead of a missing opener.
  if (!shell || !(shell->*opener)) return fail("No program can be asked to open files here.");
  if (auto handed = (shell->*opener)(*file); !handed) return fail(std::move(handed.error()));
  return Answer::null();
}

Result<Answer> thumbnail(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto bytes = read_thumbnail((*core)->paths.root, context.args().get<std::string>("name"));
  if (!bytes) return fail(std::move(bytes.error()));
  return Answer::raw(std::move(*bytes));
}

// Every problem answers no bytes.
Result<Answer> storyboard_frame(CommandContext& context) {
  auto core = context.state<CoreState>();
  auto own = context.state<VodLibraryState>();
  if (!core || !own) return Answer::raw({});
  const Doc doc = doc_value(context.args().json("doc"));
  const double time = context.args().get<double>("time");
  const double within = context.args().get<double>("within");
  // Without a FootageSlot the places are built from a null one, so its absence alone doesn't end
  // the command.
  const FootagePlaces places = footage_places(**core, context.state<FootageSlot>().value_or(nullptr));
  return Answer::raw(on_blocking_pool(
      context, [&] { return storyboard_frame_at(**core, (*own)->storyboards, places, doc, time, within); }));
}

}  // namespace

void register_media_commands(CommandRegistry& registry) {
  registry.add("storyboard_frame", storyboard_frame);
  registry.add("media_url", media_url);
  registry.add("frame", frame);
  registry.add("frame_rate", frame_rate);
  registry.add("peaks", peaks);
  registry.add("thumbnail", thumbnail);
  // The two finders differ in what they accept: a downloaded video can be shown but not opened, so
  // each must stay paired with its own hook.
  registry.add("open_file", [](CommandContext& context) {
    return hand_to_shell(context, vod_file_to_open, &ShellHooks::open_item);
  });
  registry.add("show_file", [](CommandContext& context) {
    return hand_to_shell(context, vod_file_to_show, &ShellHooks::reveal_item);
  });
}

}  // namespace wq
