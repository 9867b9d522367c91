/*
 * Answers the page's footage commands from the core state: sweeping the folder, measuring it, and
 * cutting a still out of a footage file. Each handler fetches its state first and fails if there
 * is none, then hands the slow file work to `blocking` and answers with the result.
 */
#include "desktop/fetching/footage_commands.h"

#include <algorithm>

#include "core/footage/footage_download.h"
#include "core/footage/footage_tidy.h"
#include "core/media/ffmpeg_probe.h"
#include "core/store/paths.h"
#include "core/tools/tool_location.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/fetching/footage_job.h"
#include "desktop/shell/runtime.h"

namespace wq {
namespace {

// Stills are for thumbnails and previews; wider ones cost time for nothing.
constexpr std::uint32_t kWidestFrame = 960;

// Runs `work` on the blocking pool when there is one.
template <typename F>
auto blocking(CommandContext& context, F&& work) {
  // The callers' lambdas capture locals by reference, so the work must have ended before this
  // returns; both branches give back its result.
  if (context.env().runtime == nullptr) return work();
  return context.runtime().run_blocking(std::forward<F>(work));
}

}  // namespace

void register_footage_commands(CommandRegistry& registry) {
  registry.add("clear_footage", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    blocking(context, [&core] { tidy_footage(**core, true); });
    return Answer::null();
  });

  registry.add("footage_bytes", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    return Answer::of(
        blocking(context, [&core] { return footage_folder_bytes(footage_dir((*core)->paths.root)); }));
  });

  registry.add("vod_frame", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    auto slot = context.state<FootageSlot>();
    if (!slot) return fail(slot.error());
    const auto vod_id = context.args().get<std::int64_t>("vodId");
    const auto at = context.args().get<double>("at");
    // A request for 4000 pixels becomes 960, while 160 stays 160.
    const auto width = std::min(context.args().get<std::uint32_t>("width"), kWidestFrame);
    std::string jpeg = blocking(context, [&]() -> std::string {
      CoreState& state = **core;
      FootagePlaces places{state.paths.root, state.media.base_url, state.media.footage_token,
                           [&slot] { return (*slot)->running(); }};
      // The lookup takes a range, so a moment becomes one of a millisecond: 111.5 asks for 111.5
      // to 111.501. Only this lookup runs inside `with`; the slower frame grab comes after it.
      auto found = state.library.with(
          [&](LibraryDb& library) { return find_footage(places, library, vod_id, at, at + 0.001); });
      auto ffmpeg = locate_ffmpeg(bin_dir(state.paths.root));
      // No footage, no FFmpeg and a failed grab all end as an empty body, not as a command error.
      if (!found || !ffmpeg) return {};
      // FFmpeg seeks in the file's own time: with an origin of 100, VOD time 111.5 is 11.5 seconds
      // in.
      auto grabbed = grab_frame(*ffmpeg, found->location, at - found->origin, width);
      return grabbed ? *grabbed : std::string();
    });
    return Answer::raw(std::move(jpeg));
  });
}

}  // namespace wq
