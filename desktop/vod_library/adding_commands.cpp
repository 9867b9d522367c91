/*
 * Handlers that turn a command's arguments into library calls and the results into JSON. Adding
 * runs on the blocking pool, and listing goes through db_blocking. After an add, the handler
 * passes each stored VOD to vod_added and then builds the answer. add_vod and cancel_add meet in
 * the ticket flags of VodLibraryState.
 */
#include "desktop/vod_library/adding_commands.h"

#include "core/base/white_space.h"
#include "core/library_files/media_types.h"
#include "core/vod_library/add_vod.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/commands/registry.h"
#include "desktop/shell/runtime.h"
#include "desktop/vod_library/after_add.h"
#include "desktop/vod_library/library_intake.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {

namespace {

// Starts as an array, so an empty library gives [] and not null.
nlohmann::ordered_json vods_json(const std::vector<VodRecord>& records) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const VodRecord& record : records) list.push_back(vod_record_json(record));
  return list;
}

Result<Answer> add_vod(CommandContext& context) {
  const std::string link(trim_white_space(context.args().get<std::string>("url")));
  // Checked after trimming, so a link of nothing but white space is refused before any state is
  // fetched.
  if (link.empty()) return fail(std::string(kPasteLinkFirst));
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto own = context.state<VodLibraryState>();
  if (!own) return fail(own.error());
  const auto ticket = context.args().optional<uint64_t>("ticket");

  auto stored = on_blocking_pool(context, [core = *core, own = *own, ticket, &link] {
    // An add without a ticket gets a flag of its own that no cancel can reach. With a ticket, the
    // flag may already be set by a cancel that came first.
    auto flag = ticket ? own->add_tickets.take(*ticket) : std::make_shared<std::atomic<bool>>(false);
    auto result = add_link_vod(library_intake(*core), link, *flag);
    // The release follows a failed or canceled add as well, so the ticket's entry doesn't stay
    // behind.
    if (ticket) own->add_tickets.release(*ticket);
    return result;
  });
  if (!stored) return fail(std::move(stored.error()));
  // Also called when the link was already in the library; `created` in the answer tells the two
  // apart.
  vod_added(*core, **own, context.events(), *stored);
  nlohmann::ordered_json answer;
  answer["vod"] = vod_record_json(stored->record);
  answer["created"] = stored->created;
  return Answer::of(std::move(answer));
}

Result<Answer> cancel_add(CommandContext& context) {
  auto own = context.state<VodLibraryState>();
  if (!own) return fail(own.error());
  (*own)->add_tickets.cancel(context.args().get<uint64_t>("ticket"));
  // The answer is null whether or not an add is using the ticket.
  return Answer::null();
}

Result<Answer> add_files(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto own = context.state<VodLibraryState>();
  if (!own) return fail(own.error());
  const auto paths = context.args().get<std::vector<std::string>>("paths");
  std::vector<StoredVod> added;
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();
  on_blocking_pool(context, [core = *core, &paths, &added, &errors] {
    const Intake intake = library_intake(*core);
    // A file that fails adds its sentence to the errors and the loop goes on, so one bad path
    // doesn't stop the rest.
    for (const std::string& path : paths) {
      auto stored = add_local_file(intake, path);
      if (stored)
        added.push_back(std::move(*stored));
      else
        errors.push_back(stored.error().text());
    }
    return 0;
  });
  nlohmann::ordered_json answer;
  // Set before the loop, so that a call in which no file was added answers [] here.
  answer["vods"] = nlohmann::ordered_json::array();
  for (const StoredVod& stored : added) {
    vod_added(*core, **own, context.events(), stored);
    answer["vods"].push_back(vod_record_json(stored.record));
  }
  answer["errors"] = std::move(errors);
  return Answer::of(std::move(answer));
}

Result<Answer> list_vods(CommandContext& context) {
  auto records = db_blocking(context, [](LibraryDb& db) -> Result<std::vector<VodRecord>> {
    auto listed = list_listed_vods(db);
    if (listed)
      for (VodRecord& record : *listed) mark_partial_download(record, db.paths.root);
    return listed;
  });
  if (!records) return fail(std::move(records.error()));
  // The ready-made text is used when there is one; otherwise the same records are turned into JSON
  // one by one.
  if (auto text = vod_records_json_text(*records)) return Answer::json_text(std::move(*text));
  return Answer::of(vods_json(*records));
}

}  // namespace

void register_adding_commands(CommandRegistry& registry) {
  registry.add("add_vod", add_vod);
  registry.add("cancel_add", cancel_add);
  registry.add("add_files", add_files);
  registry.add("media_extensions", [](CommandContext&) -> Result<Answer> {
    return Answer::of(nlohmann::ordered_json(media_extensions()));
  });
  registry.add("list_vods", list_vods);
}

}  // namespace wq
