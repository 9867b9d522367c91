/*
 * Registers two commands that work through one shared UpdaterState. The check fetches the feed and
 * stores the offer it found; the install takes only that stored offer and accepts none from its
 * caller, so a check has to come first. The mutex guards the offer, and the atomic flag admits one
 * install at a time.
 */
#include "desktop/updater/updater_commands.h"

#include <nlohmann/json.hpp>

#include "core/net/client_request.h"
#include "core/net/endpoints.h"
#include "core/net/host_failure.h"

namespace wq {

namespace {

constexpr std::uint64_t kLargestFeed = 1 << 20;

// The feed's place on the product's file host.
std::string feed_url() {
  return endpoints().file_host + "/releases/latest.json";
}

// Clears the running install when the command ends, whatever way.
struct InstallingMark {
  std::atomic<bool>& flag;
  ~InstallingMark() { flag = false; }
};

}  // namespace

void register_updater_commands(CommandRegistry& registry, UpdaterPlace place) {
  // The handlers run after this function has returned, so they hold their own copies of both
  // functions.
  auto state_of = place.state;
  auto agent_of = place.agent;
  registry.add("check_update", [state_of, agent_of](CommandContext& context) -> Result<Answer> {
    auto state = state_of(context);
    if (!state) return fail(state.error());
    UpdaterState& updater = **state;
    // Nothing sets this flag, so a check can't be canceled.
    const std::atomic<bool> never{false};
    auto feed = http_get_limited(agent_of(), feed_url(), kLargestFeed, never);
    // Said as setup says a download failed: the host and the client's words.
    if (!feed)
      return fail(
          connection_sentence("Couldn't check for updates", failure_at_host(feed.error(), feed_url())));
    auto offer = read_update_feed(*feed, updater.current_version);
    if (!offer) return fail(offer.error());
    {
      std::lock_guard lock(updater.mutex);
      // An empty result is stored too: a check that finds nothing newer withdraws the offer of an
      // earlier one.
      updater.offer = *offer;
    }
    if (!*offer) return Answer::null();
    const UpdateOffer& found = **offer;
    // Empty notes and an empty date are answered as null, not as empty strings.
    nlohmann::ordered_json answer = {
        {"version", found.version},
        {"current_version", updater.current_version},
        {"notes", found.notes.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(found.notes)},
        {"date", found.date.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(found.date)},
        // Read-only copies and builds without a key learn of updates but install none.
        {"installable", !updater.target.public_key.empty() && can_replace_program(updater.target.program)},
    };
    return Answer::of(std::move(answer));
  });

  registry.add("install_update", [state_of, agent_of](CommandContext& context) -> Result<Answer> {
    auto state = state_of(context);
    if (!state) return fail(state.error());
    UpdaterState& updater = **state;
    std::optional<UpdateOffer> offer;
    {
      std::lock_guard lock(updater.mutex);
      // Copied under the lock, so the long download runs without it and a check made meanwhile can
      // replace the stored offer.
      offer = updater.offer;
    }
    if (!offer) return fail(Error("There's no update to install. Check for updates first."));
    // The exchange returns the previous value, so of two calls at once just one sees false. The
    // mark is made only after this line; made earlier, a refused call would clear the flag of the
    // install still running.
    if (updater.installing.exchange(true)) return fail(Error("The update is already being installed."));
    InstallingMark mark{updater.installing};
    EventSink& events = context.events();
    const UpdateProgressSink progress{
        [&events](std::uint64_t length) {
          events.emit("update-progress", {{"event", "Started"}, {"contentLength", length}});
        },
        [&events](std::uint64_t chunk) {
          events.emit("update-progress", {{"event", "Progress"}, {"chunkLength", chunk}});
        },
    };
    const std::atomic<bool> never{false};
    if (auto installed = install_update(agent_of(), *offer, updater.target, never, progress); !installed)
      return fail(installed.error());
    // Sent once the program is replaced; a failed install answers with its error and sends no
    // Finished.
    events.emit("update-progress", {{"event", "Finished"}});
    return Answer::null();
  });
}

void register_updater_commands(CommandRegistry& registry) {
  register_updater_commands(
      registry, {[](CommandContext& context) { return context.state<UpdaterState>(); }, &shared_agent});
}

}  // namespace wq
