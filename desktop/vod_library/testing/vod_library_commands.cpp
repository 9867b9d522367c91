/*
 * Builds a real library in a temporary folder, then runs each command through a dispatcher and
 * flattens its answer to one string. Setup order matters: the folders come first, then the
 * connections opened in them, then the state and registry that calls use.
 */
#include "desktop/vod_library/testing/vod_library_commands.h"

#include <gtest/gtest.h>

#include "desktop/commands/testing/answer_of.h"
#include "desktop/vod_library/vod_library_commands.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq::testing {

namespace {

// With no library there is nothing to return, so the reason is recorded before the process ends.
LibraryDb open_or_abort(const LibraryPaths& paths) {
  auto db = open_library(paths);
  if (!db) {
    ADD_FAILURE() << db.error().text();
    std::abort();
  }
  return std::move(*db);
}

}  // namespace

VodLibraryCommands::VodLibraryCommands() {
  if (auto made = create_library_dirs(library.paths); !made) ADD_FAILURE() << made.error().text();
  core = std::make_shared<CoreState>(library.paths, open_or_abort(library.paths),
                                     open_or_abort(library.paths), open_or_abort(library.paths));
  state.manage(core);
  state.manage(std::make_shared<VodLibraryState>());
  register_vod_library_commands(registry);
}

std::string VodLibraryCommands::call(const std::string& name, nlohmann::json args) {
  // The dispatcher is new for each call, but state, events and hooks are the fixture's, so effects
  // carry over.
  CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, &events, &hooks});
  Answer answer = dispatched_answer(dispatcher, name, std::move(args));
  if (answer.kind == Answer::Kind::error) return "! " + answer.bytes;
  if (answer.kind == Answer::Kind::raw) return answer.bytes;
  // A long answer comes written as text already, as the channel sends it.
  return answer.bytes.empty() ? answer.value.dump() : answer.bytes;
}

nlohmann::json VodLibraryCommands::json(const std::string& name, nlohmann::json args) {
  const std::string answer = call(name, std::move(args));
  EXPECT_FALSE(answer.starts_with("! ")) << name << ": " << answer;
  // EXPECT_FALSE lets the test run on, and parsing the "! " text would throw.
  if (answer.starts_with("! ")) return nullptr;
  return nlohmann::json::parse(answer);
}

}  // namespace wq::testing
