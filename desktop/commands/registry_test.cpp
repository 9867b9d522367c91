/*
 * Tests the path of a call from `enter_call` to its answer, and the agreement of the registry and
 * the permission list with the page contract. The `Dispatch` tests use a registry shaped by
 * `fixture_commands`, so small bodies can stand in for real commands while the permission check,
 * dispatcher and runtime are the ones the program uses. Each call carries a callback that fulfils
 * a promise in `Pending`, and the test blocks on its future, so main-thread and task commands are
 * awaited in the same way.
 */
#include "desktop/commands/registry.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>

#include "desktop/commands/command_entry.h"
#include "desktop/commands/testing/signature_text.h"
#include "desktop/config/app_permissions.h"
#include "desktop/shell/runtime.h"
#include "desktop/subsystems/subsystem_table.h"

namespace wq {
namespace {

using nlohmann::json;

// A call whose answer the test can wait for.
struct Pending {
  std::promise<Answer> promise;
  // Initialised from `promise`, so it has to be declared after it.
  std::future<Answer> future = promise.get_future();

  // The callback keeps `this`, so a Pending has to stay in place and alive until its call has been
  // answered.
  CommandCall call(std::string name, json payload) {
    return CommandCall(std::move(name), std::move(payload), {},
                       [this](Answer answer) { promise.set_value(std::move(answer)); });
  }
  CommandCall raw_call(std::string name, std::string bytes, Headers headers = {}) {
    return CommandCall(std::move(name), std::move(bytes), std::move(headers),
                       [this](Answer answer) { promise.set_value(std::move(answer)); });
  }
  // A future gives up its value once, so this can be asked only once for each Pending.
  Answer answer() { return future.get(); }
};

const ContractCommand* in_contract(std::string_view name) {
  for (const auto& command : page_contract())
    if (command.name == name) return &command;
  return nullptr;
}

// Goes from the registered commands to the contract and not back: a contract command that has no
// body does not fail here.
TEST(CommandRegistry, EveryRegisteredCommandIsShapedByThePageContract) {
  CommandRegistry registry;
  register_all_commands(registry);
  for (const auto& [name, spec] : registry.commands()) {
    SCOPED_TRACE(name);
    const auto* entry = in_contract(name);
    ASSERT_NE(entry, nullptr) << "registered but not a command of the page";
    EXPECT_EQ(spec.runs, entry->runs);
    EXPECT_EQ(spec.signature, entry->signature);
    EXPECT_TRUE(!entry->test_only || test_commands_built());
  }
  // The commands of the handler itself and the kept choices are in place.
  for (const char* name : {"avatar_base", "quit_app", "kept_choices", "keep_choice", "library_problem",
                           "set_library_aside", "show_library"})
    EXPECT_NE(registry.find(name), nullptr) << name;
}

// The two lists are compared as sequences, so a different order fails as well as a different name
// or flag. The set of names is needed besides, because a name doubled in both lists would still
// compare equal.
TEST(CommandRegistry, ThePermissionListIsTheContractsCommandList) {
  std::vector<std::pair<std::string, bool>> contract, listed;
  std::set<std::string> names, test_only;
  for (const auto& command : page_contract()) {
    contract.emplace_back(command.name, command.test_only);
    names.insert(command.name);
    if (command.test_only) test_only.insert(command.name);
  }
  for (const auto& entry : app_command_list()) listed.emplace_back(std::string(entry.name), entry.test_only);
  EXPECT_EQ(listed, contract);
  EXPECT_EQ(names.size(), contract.size()) << "a name twice in the contract";
  EXPECT_EQ(test_only, (std::set<std::string>{"player_decoders_started", "e2e_player_state",
                                              "e2e_set_inner_size", "e2e_work_busy", "e2e_drag_event"}));
}

TEST(CommandRegistryDeathTest, ARegistrationTheContractDoesNotShapeEndsStartUp) {
  // The threadsafe style starts the test program afresh for each death test instead of only
  // forking it, so threads of the parent process can't disturb the child that aborts.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto body = [](CommandContext&) -> Result<Answer> { return Answer::null(); };
  EXPECT_DEATH(
      {
        CommandRegistry registry;
        registry.add("list_jobz", body);
      },
      "command list_jobz is not in the page contract");
  EXPECT_DEATH(
      {
        CommandRegistry registry;
        registry.add("list_jobs", body);
        registry.add("list_jobs", body);
      },
      "command list_jobs is registered twice");
  // A record argument needs its reader before its command is registered.
  EXPECT_DEATH(
      {
        CommandRegistry registry({testing::shape("frame_box", Runs::task, "box: Unread")});
        registry.add("frame_box", body);
      },
      "command frame_box reads a Unread record, and no reader of Unread is registered");
  // With the test commands built in, this registration is accepted and nothing would die, so the
  // expectation holds only in the other build.
  if (!test_commands_built()) {
    EXPECT_DEATH(
        {
          CommandRegistry registry;
          registry.add("e2e_work_busy", body);
        },
        "command e2e_work_busy is only for builds with the test commands");
  }
}

// Shapes only; the bodies come from `SetUp`, except for `list_jobs` and `meet`, which get theirs
// in the tests that use them. Only `bytes` is declared to answer bytes, which is what makes the
// raw answer of `wrong_kind` a mismatch.
std::vector<ContractCommand> fixture_commands() {
  using testing::shape;
  return {shape("echo_main", Runs::main, "id: integer"),
          shape("echo_task", Runs::task, "none"),
          shape("throws", Runs::task, "none"),
          shape("fails", Runs::task, "none"),
          shape("bad_utf8", Runs::task, "none"),
          shape("bytes", Runs::task, "raw", true),
          shape("needs_state", Runs::task, "none"),
          shape("list_jobs", Runs::task, "none"),
          shape("meet", Runs::task, "none"),
          shape("wrong_kind", Runs::task, "none"),
          shape("as_text", Runs::task, "none")};
}

// The dispatcher refers to the registry and holds pointers to the state and the runtime, so a
// command or state added in the middle of a test is seen by the next call. Those members are
// declared before the dispatcher, and the runtime after the registry and state its tasks read, so
// it is destroyed before them.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.add("echo_main", [this](CommandContext& context) -> Result<Answer> {
      ++ran;
      return Answer::of(json{{"id", context.args().get<std::int64_t>("id")}});
    });
    registry.add("echo_task", [this](CommandContext&) -> Result<Answer> {
      ++ran;
      return Answer::of("from a task");
    });
    registry.add("throws", [](CommandContext&) -> Result<Answer> { throw std::runtime_error("boom"); });
    registry.add("fails", [](CommandContext&) -> Result<Answer> { return fail("That VOD is gone."); });
    // The byte 0xff occurs in no UTF-8 text, so the body succeeds and the failure comes later,
    // when the answer is encoded.
    registry.add("bad_utf8",
                 [](CommandContext&) -> Result<Answer> { return Answer::of(std::string("\xff")); });
    registry.add("bytes", [](CommandContext& context) -> Result<Answer> {
      // Joins payload and header with a bar, so one comparison shows that both reached the body; a
      // missing header leaves nothing after the bar.
      const auto* clip = context.call().header("clip");
      return Answer::raw(context.call().bytes() + "|" + (clip ? *clip : ""));
    });
    registry.add("wrong_kind", [](CommandContext&) -> Result<Answer> { return Answer::raw("\x01"); });
    // Written in a form the JSON writer would not give, to show it is not rewritten.
    registry.add("as_text", [](CommandContext&) -> Result<Answer> {
      return Answer::json_text(R"([1.50, "caf\u00e9",{"b":1,"a":2}])");
    });
    registry.add("needs_state", [](CommandContext& context) -> Result<Answer> {
      auto state = context.state<std::string>();
      if (!state) return fail(state.error());
      return Answer::of(**state);
    });
  }

  Answer call(std::string name, json payload = json::object()) {
    // Being local is enough: `answer()` blocks until the callback has run, so a task can't answer
    // into a Pending that is gone.
    Pending pending;
    auto c = pending.call(std::move(name), std::move(payload));
    enter_call(acl, dispatcher, std::move(c));
    return pending.answer();
  }

  CommandRegistry registry{fixture_commands()};
  ManagedState state;
  // `TaskCommandsRunAtTheSameTime` needs two workers, since one of its bodies blocks until the
  // other has started.
  Runtime runtime{Runtime::Options{.workers = 2}};
  CommandDispatcher dispatcher{registry, CommandEnv{&state, &runtime, nullptr, nullptr}};
  Capability page = app_server_capability(*parse_capability(default_capability_json()), "http://localhost:1");
  // Reads `page` through a span of one element, so `page` has to be declared first.
  CommandAcl acl = CommandAcl::resolve(app_manifest(), std::span(&page, 1));
  // Atomic because task bodies count on the runtime's threads while the test reads it on its own.
  std::atomic<int> ran{0};
};

TEST_F(Dispatch, AnswersJsonBytesAndErrorSentences) {
  auto main = call("echo_main", {{"id", 7}});
  EXPECT_EQ(main.kind, Answer::Kind::json);
  EXPECT_EQ(main.bytes, R"({"id":7})");
  // A JSON string keeps its quotes in `bytes`, while an error sentence, as below, stands there
  // bare.
  EXPECT_EQ(call("echo_task").bytes, R"("from a task")");
  // An answer the command wrote as text goes on as it stands.
  auto as_text = call("as_text");
  EXPECT_EQ(as_text.kind, Answer::Kind::json);
  EXPECT_EQ(as_text.bytes, R"([1.50, "caf\u00e9",{"b":1,"a":2}])");
  auto failed = call("fails");
  EXPECT_EQ(failed.kind, Answer::Kind::error);
  EXPECT_EQ(failed.bytes, "That VOD is gone.");
  // A body that answers the other kind than its contract says.
  EXPECT_EQ(call("wrong_kind").bytes, "The command wrong_kind answered bytes where the page expects JSON.");
  auto unwritable = call("bad_utf8");
  EXPECT_EQ(unwritable.kind, Answer::Kind::error);
  EXPECT_NE(unwritable.bytes.find("UTF-8"), std::string::npos) << unwritable.bytes;

  Pending pending;
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  // Two payload bytes, the bar and the three characters of `1,2` make the six bytes expected
  // below.
  enter_call(acl, dispatcher, pending.raw_call("bytes", std::string("\0\1", 2), {{"clip", "1,2"}}));
  auto raw = pending.answer();
  EXPECT_EQ(raw.kind, Answer::Kind::raw);
  EXPECT_EQ(raw.bytes, std::string("\0\1|1,2", 6));
}

// Names match byte for byte: another case, a trailing space or a mere prefix finds nothing. The
// trailing space shows up as the double space in the expected sentence. For the arguments, 7.5 is
// refused, not cut to 7.
TEST_F(Dispatch, RefusedCallsRunNothing) {
  struct Refusal {
    const char* name;
    json payload;
    const char* answer;
  };
  const Refusal refusals[] = {
      {"Echo_main", {{"id", 1}}, "Command Echo_main not found"},
      {"echo_main ", {{"id", 1}}, "Command echo_main  not found"},
      {"echo", {{"id", 1}}, "Command echo not found"},
      {"echo_main", json::object(),
       "invalid args `id` for command `echo_main`: command echo_main missing required key id"},
      {"echo_main",
       {{"id", 7.5}},
       "invalid args `id` for command `echo_main`: invalid type: floating point `7.5`, expected i64"},
      // on the application's command list, allowed, but no body in this build
      {"split_piece", {{"id", 1}, {"at", 2}}, "Command split_piece not found"},
  };
  for (const auto& refusal : refusals) {
    auto answer = call(refusal.name, refusal.payload);
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_EQ(answer.bytes, refusal.answer);
  }
  // Both echo bodies count in `ran`, so zero shows that the refusals came before a body and not
  // from one.
  EXPECT_EQ(ran, 0);
}

TEST_F(Dispatch, ADeniedCommandIsRefusedBeforeTheHandler) {
  // A capability that grants everything and then denies one command.
  registry.add("list_jobs", [this](CommandContext&) -> Result<Answer> {
    ++ran;
    return Answer::null();
  });
  // Both entries concern `list_jobs`, and the deny has to win over the general grant. The command
  // has a body by now, so the refusal can't be mistaken for a missing command.
  Capability capability{"test", "", {"main"}, {"app", "deny-list-jobs"}, {}, {}};
  acl = CommandAcl::resolve(app_manifest(), std::span(&capability, 1));
  auto answer = call("list_jobs");
  EXPECT_EQ(answer.bytes, "Command list_jobs not allowed by ACL");
  EXPECT_EQ(ran, 0);
}

// The exception is turned into an answer inside `run_command`, so it doesn't reach the worker that
// ran the body; the calls after it would hang if the workers were lost.
TEST_F(Dispatch, AThrowingTaskAnswersAnErrorAndTheRuntimeKeepsServing) {
  auto thrown = call("throws");
  EXPECT_EQ(thrown.kind, Answer::Kind::error);
  EXPECT_EQ(thrown.bytes, "The command throws failed unexpectedly: boom");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(call("echo_task").bytes, R"("from a task")");
}

TEST_F(Dispatch, AMissingManagedStateAnswersASentence) {
  EXPECT_EQ(call("needs_state").bytes, CommandContext::not_ready_sentence());
  // The dispatcher was built before this state existed; it sees it now because its environment
  // points to `state`.
  state.manage(std::make_shared<std::string>("here"));
  EXPECT_EQ(call("needs_state").bytes, R"("here")");
}

TEST_F(Dispatch, TaskCommandsRunAtTheSameTime) {
  // Two calls of one command: the first waits until the second has started,
  // which only works when they run concurrently.
  std::promise<void> second_started;
  // The bodies use these locals by reference, so the test has to collect both answers before it
  // returns.
  auto started = second_started.get_future().share();
  std::atomic<int> calls{0};
  registry.add("meet", [&](CommandContext&) -> Result<Answer> {
    // The atomic increment lets exactly one body see 0, whichever call gets there first; that one
    // waits and the other releases it. If calls ran one after another, the test would hang instead
    // of failing an expectation.
    if (calls++ == 0) {
      started.wait();
    } else {
      second_started.set_value();
    }
    return Answer::null();
  });
  Pending first, second;
  enter_call(acl, dispatcher, first.call("meet", json::object()));
  enter_call(acl, dispatcher, second.call("meet", json::object()));
  EXPECT_EQ(first.answer().bytes, "null");
  EXPECT_EQ(second.answer().bytes, "null");
}

// Destroying an unanswered call answers it with an error sentence, so the page isn't left waiting.
// Here the inner block drops `lost`, which makes one answer; `twice` adds one more and its second
// answer is ignored, hence 2 at the end.
TEST(CommandCall, ADroppedCallStillAnswersOnce) {
  int answers = 0;
  std::string last;
  {
    CommandCall call("lost", json::object(), {}, [&](Answer answer) {
      ++answers;
      last = answer.bytes;
    });
  }
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last, "The command lost ended without an answer.");
  CommandCall twice("twice", json::object(), {}, [&](Answer) { ++answers; });
  twice.answer(Answer::null());
  twice.answer(Answer::null());
  EXPECT_EQ(answers, 2);
}

}  // namespace
}  // namespace wq
