/*
 * Connects two page commands to the core search code and registers them. Each handler reads its
 * arguments, runs the database work through a blocking call and turns the result into JSON. A
 * search uses the search connection in CoreState and the generation in SearchState, so both must
 * be managed before it is called.
 */
#include "desktop/search/search_commands.h"

#include "core/search/author_suggestions.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/commands/registry.h"
#include "desktop/shell/runtime.h"

namespace wq {

namespace {

// Only tests whether the filter can be read and drops the parsed value; `search` reads it again
// for its own use.
std::optional<std::string> check_search_filter(const nlohmann::json& value) {
  auto filter = search_filter_from_json(value);
  if (filter) return std::nullopt;
  return filter.error().text();
}

Result<Answer> search(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto search_state = context.state<SearchState>();
  if (!search_state) return fail(search_state.error());
  auto filter = search_filter_from_json(context.args().json("filter"));
  if (!filter) return fail(filter.error());
  const std::string query = context.args().get<std::string>("query");
  const bool typed = context.args().optional<bool>("typed").value_or(false);
  // The closure captures by value, so the work holds its own query, filter and state handles
  // wherever it runs.
  auto run = [core = *core, generation = (*search_state)->generation, query, filter = *filter, typed] {
    return run_search(core->search_reader.mutex, core->search_reader.value, generation, query, filter, typed);
  };
  // With no runtime in the environment the search runs directly on the calling thread.
  SearchOutcome outcome = context.env().runtime == nullptr ? run() : context.runtime().run_blocking(run);
  // An overtaken search fails with a fixed message, while a mistake in the query is carried inside
  // a SearchAnswer and succeeds.
  if (std::holds_alternative<Overtaken>(outcome)) return fail(std::string(OVERTAKEN_MESSAGE));
  if (auto* error = std::get_if<Error>(&outcome)) return fail(std::move(*error));
  return Answer::of(search_answer_json(std::get<SearchAnswer>(outcome)));
}

Result<Answer> suggest_authors(CommandContext& context) {
  const std::string prefix = context.args().get<std::string>("prefix");
  const std::optional<int64_t> vod_id = context.args().optional<int64_t>("vodId");
  auto suggestions =
      db_blocking(context, [&](LibraryDb& db) { return author_suggestions(db, prefix, vod_id); });
  if (!suggestions) return fail(suggestions.error());
  return Answer::of(author_suggestions_json(*suggestions));
}

}  // namespace

void register_search_commands(CommandRegistry& registry) {
  register_record_reader("SearchFilter", check_search_filter);
  registry.add("search", search);
  registry.add("author_suggestions", suggest_authors);
}

}  // namespace wq
