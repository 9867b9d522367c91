/*
 * Runs three commands that need a VOD's site: one refreshes stored details, the other two look up
 * something playable from a clip slug or a stream link. Each reads its arguments, does the slow
 * work through on_blocking_pool and turns the result into JSON or an error. Only the refresh
 * touches the library and shared state.
 */
#include "desktop/vod_library/site_commands.h"

#include "core/fetch/pinned_request.h"
#include "core/fetch/site_playback.h"
#include "core/vod_library/refresh_details.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/app_server/web_hosts.h"
#include "desktop/commands/registry.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {

namespace {

Result<Answer> refresh_details(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto own = context.state<VodLibraryState>();
  if (!own) return fail(own.error());
  // The state pointers are captured by value, so the work holds its own share of them. The library
  // mutex is handed over unlocked, and this command takes no lock itself.
  auto refreshed = on_blocking_pool(context, [core = *core, own = *own, &context, vod_id] {
    const RefreshPlace place{core->library.mutex, core->library.value, own->refreshing, context.events()};
    return refresh_vod_details(place, vod_id);
  });
  if (!refreshed) return fail(std::move(refreshed.error()));
  // Success without a record is an answer of its own: the page gets null, not an error, and no
  // annotation check starts.
  if (!*refreshed) return Answer::null();
  // Its annotations may have come or changed on the file host meanwhile.
  (*core)->check_vod_annotations.with([&](auto& check) {
    // The hook may be unset, in which case the refreshed record is still answered.
    if (check) check(**refreshed, true);
  });
  return Answer::of(vod_record_json(**refreshed));
}

Result<Answer> twitch_clip_video_command(CommandContext& context) {
  const std::string slug = context.args().get<std::string>("slug");
  // The slug is captured by reference, so this frame must outlive the pool's work.
  auto address =
      on_blocking_pool(context, [&slug] { return twitch_clip_video(slug, web_hosts::kSiteMediaHosts); });
  if (!address) return fail(std::move(address.error()));
  return Answer::of(*address);
}

Result<Answer> kick_stream_command(CommandContext& context) {
  const std::string link = context.args().get<std::string>("url");
  auto variants = on_blocking_pool(
      context, [&link] { return kick_stream(link, web_hosts::kSiteMediaHosts, public_web_agent()); });
  if (!variants) return fail(std::move(variants.error()));
  return Answer::of(hls_variants_json(*variants));
}

}  // namespace

void register_site_commands(CommandRegistry& registry) {
  registry.add("refresh_details", refresh_details);
  registry.add("twitch_clip_video", twitch_clip_video_command);
  registry.add("kick_stream", kick_stream_command);
}

}  // namespace wq
