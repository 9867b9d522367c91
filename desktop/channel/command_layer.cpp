/*
 * Builds the layer from the ground up: commands, the dispatcher over them, the resolved
 * permissions, and last the channel, because calls need the rest in place. A call the channel
 * delivers is posted with two endings: one enters it through the permissions and the dispatcher,
 * the other answers it with the closing sentence. The first step that fails returns its error, and
 * the half-built layer goes with it.
 */
#include "desktop/channel/command_layer.h"

#include "desktop/channel/channel_secret.h"
#include "desktop/commands/command_entry.h"
#include "desktop/shell/main_thread.h"
#include "desktop/shell/start_trace.h"

namespace wq {

std::string closing_sentence() {
  return "Wrenquill is closing; the call wasn't run.";
}

namespace {

// The same call, with its asking and its answer in the start trace.
CommandCall traced(CommandCall call) {
  start_trace("call " + call.name() + " asked");
  // The first call still holds the way back to the page, so the new call's respond function shares
  // it and keeps it alive until the answer.
  auto inner = std::make_shared<CommandCall>(std::move(call));
  CommandCall::Respond respond = [inner](Answer answer) {
    start_trace("call " + inner->name() + " answered");
    inner->answer(std::move(answer));
  };
  if (inner->is_raw())
    return CommandCall(inner->name(), inner->bytes(), inner->headers(), std::move(respond));
  return CommandCall(inner->name(), *inner->json(), inner->headers(), std::move(respond));
}

}  // namespace

Result<std::unique_ptr<CommandLayer>> start_command_layer(const CommandEnv& env, EventHub& events,
                                                          const std::string& app_origin,
                                                          void (*register_commands)(CommandRegistry&)) {
  auto layer = std::make_unique<CommandLayer>();
  register_commands(layer->registry);
  layer->dispatcher = std::make_unique<CommandDispatcher>(layer->registry, env);

  auto base = parse_capability(default_capability_json());
  if (!base) return fail(std::move(base.error()).context("read the page's capability"));
  Capability page = app_server_capability(*base, app_origin);
  layer->acl = CommandAcl::resolve(app_manifest(), std::span(&page, 1));

  auto secret = new_channel_secret();
  if (!secret) return fail(secret.error());
  CommandChannelOptions options;
  options.app_origin = app_origin;
  options.secret = std::move(*secret);
  options.events = &events;
  // A plain pointer, since the layer owns the channel that is given this function. The layer lives
  // on the heap, so its address holds when the unique_ptr is returned, but it must outlive every
  // posted call.
  CommandLayer* raw = layer.get();
  options.deliver = [raw](CommandCall call) {
    // Shared because both functions posted below need the one call.
    auto owned =
        std::make_shared<CommandCall>(start_trace_enabled() ? traced(std::move(call)) : std::move(call));
    post_to_main(
        [raw, owned] {
          enter_call(raw->acl, *raw->dispatcher, std::move(*owned), "main", &raw->shell_functions);
        },
        [owned] { owned->answer(Answer::error(closing_sentence())); });
  };
  auto channel = CommandChannel::start(std::move(options));
  if (!channel) return fail(channel.error());
  layer->channel = std::move(*channel);
  return layer;
}

}  // namespace wq
