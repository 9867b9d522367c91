/*
 * Runs both commands through a real registry and dispatcher and compares the answers as JSON text.
 * The environment variable and the shell hooks are the only inputs, so no library is set up.
 */
#include "desktop/app/app_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/commands/registry.h"

namespace wq {
namespace {

Answer call(CommandDispatcher& dispatcher, const char* name) {
  Answer answer;
  // The callback writes into a local by reference, so the answer must arrive before invoke_handler
  // returns.
  CommandCall call(name, nlohmann::json::object(), {}, [&](Answer a) { answer = std::move(a); });
  EXPECT_TRUE(dispatcher.invoke_handler(call));
  return answer;
}

TEST(AppCommands, AvatarBaseIsTheTrimmedVariableOrNull) {
  CommandRegistry registry;
  register_app_commands(registry);
  CommandDispatcher dispatcher(registry, CommandEnv{});
  struct Case {
    const char* value;  // nullptr: unset
    const char* answer;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {"", "null"},
      {"  \t ", "null"},
      {"///", "null"},
      {"  https://pics.example/cast//  ", R"("https://pics.example/cast")"},
      {"ftp://x/", R"("ftp://x")"},  // the scheme is not looked at here
  };
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("WRENQUILL_AVATAR_URL", c.value, 1);
    else
      ::unsetenv("WRENQUILL_AVATAR_URL");
    EXPECT_EQ(call(dispatcher, "avatar_base").bytes, c.answer) << (c.value ? c.value : "unset");
  }
  ::unsetenv("WRENQUILL_AVATAR_URL");
}

TEST(AppCommands, QuitTracesEndsTheLoopAndAnswersNull) {
  CommandRegistry registry;
  register_app_commands(registry);
  std::vector<std::string> trace;
  // Starts at -1 so that the expected 0 can only come from the hook.
  int exit_code = -1;
  ShellHooks hooks;
  hooks.exit_loop = [&](int code) { exit_code = code; };
  hooks.exit_trace = [&](std::string_view words) { trace.emplace_back(words); };
  CommandDispatcher dispatcher(registry, CommandEnv{nullptr, nullptr, nullptr, &hooks});
  EXPECT_EQ(call(dispatcher, "quit_app").bytes, "null");
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(trace, std::vector<std::string>{"quit asked for by key"});
}

}  // namespace
}  // namespace wq
