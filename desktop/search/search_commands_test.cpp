// The search commands through the command dispatcher, over a real library:
// the answer's JSON, the filter record's checks, a query mistake answered as
// an answer, and the author suggestions.

#include "desktop/search/search_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "core/search/testing/search_fixture.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"

namespace wq {
namespace {

// Gives each test a new library with one speech line and one chat message, both containing
// "hello", so a test can tell the sources apart by which one comes back.
class SearchCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vod = library.add_vod("v", "Chan", 0);
    library.add_line(vod, 10, "hello world");
    library.add_chat(vod, 12, "ann", "hello there", "#0f0");
    // CoreState receives three separately opened connections to the same library, so the rows
    // added above are what the commands read.
    auto reader = library.rows.open_again();
    auto search = library.rows.open_again();
    state.manage(std::make_shared<CoreState>(LibraryPaths{}, library.rows.open_again(), std::move(reader),
                                             std::move(search)));
    state.manage(std::make_shared<SearchState>());
    register_search_commands(registry);
  }

  // The answer's bytes, or "! " and the failure.
  std::string call(const std::string& name, nlohmann::json args) {
    // The dispatcher is new for each call, but the registry and state are the fixture's, so calls
    // within a test share one search generation. The null runtime makes `search` run on the test's
    // own thread.
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, nullptr, nullptr});
    Answer answer = testing::dispatched_answer(dispatcher, name, std::move(args));
    return answer.kind == Answer::Kind::error ? "! " + answer.bytes : answer.value.dump();
  }

  // Members are destroyed in reverse order, so the state, with its connections, goes before the
  // library they were opened from.
  testing::SearchLibrary library;
  int64_t vod = 0;
  ManagedState state;
  CommandRegistry registry;  // shaped by the page contract
};

// The first query matches both rows by word, and `in:chat` leaves only the chat hit. The quoted
// query comes back as a strict phrase, and its filter list may stop after three elements. In the
// last case 4000 is over the 3600 seconds in an hour, so the answer has no hits and a null tree
// but still succeeds.
TEST_F(SearchCommandsTest, AnswersHitsAndHowTheQueryWasRead) {
  const std::string id = std::to_string(vod);
  EXPECT_EQ(
      call("search", {{"query", "hello in:chat"}, {"filter", nlohmann::json::object()}, {"typed", true}}),
      R"({"hits":[{"vod_id":)" + id +
          R"(,"source":"chat","id":1,"time":12.0,"end":12.0,"lines":1,"parts":[{"text":"hello","hit":true},)"
          R"({"text":" there","hit":false}],"author":"ann","color":"#0f0"}],"truncated":false,)"
          R"("query":{"tree":{"kind":"and","items":[{"kind":"phrase","text":"hello","strict":false,)"
          R"("prefix":false},{"kind":"filter","key":"in","value":"chat"}]},"within":null,"from":null,)"
          R"("sources":{"audio":false,"chat":true},"after":null,"before":null,"error":null}})");
  // The filter as an array, speech only.
  EXPECT_EQ(
      call("search", {{"query", "\"hello\""}, {"filter", {nullptr, true, false}}}),
      R"({"hits":[{"vod_id":)" + id +
          R"(,"source":"speech","id":1,"time":10.0,"end":10.5,"lines":1,"parts":[{"text":"hello","hit":true},)"
          R"({"text":" world","hit":false}],"author":null,"color":null}],"truncated":false,)"
          R"("query":{"tree":{"kind":"phrase","text":"hello","strict":true,"prefix":false},"within":null,)"
          R"("from":null,"sources":null,"after":null,"before":null,"error":null}})");
  // A query mistake is an answer that carries it.
  EXPECT_EQ(call("search", {{"query", "x"}, {"filter", {{"within", 4000}}}}),
            R"({"hits":[],"truncated":false,"query":{"tree":null,"within":null,"from":null,"sources":null,)"
            R"("after":null,"before":null,"error":"within: is at most 1h."}})");
}

TEST_F(SearchCommandsTest, RefusesMalformedFilters) {
  // The cases are text where a flag belongs, a fractional id, a list with a string among its
  // numbers and flags, and a bare string.
  for (const nlohmann::json& filter : {nlohmann::json{{"speech", "yes"}}, nlohmann::json{{"vodId", 1.5}},
                                       nlohmann::json{1, true, true, 20, "a", 6}, nlohmann::json("all")}) {
    const std::string answer = call("search", {{"query", "hello"}, {"filter", filter}});
    // Only the start of the refusal is compared, so the detail after it can differ from case to
    // case.
    EXPECT_TRUE(answer.starts_with("! invalid args `filter` for command `search`"))
        << filter << " " << answer;
  }
}

TEST_F(SearchCommandsTest, SuggestsAuthors) {
  // A blank prefix lists everyone, with the streamer first despite having no messages, ahead of
  // ann with one.
  EXPECT_EQ(call("author_suggestions", {{"prefix", " "}}),
            R"([{"name":"Chan","streamer":true,"messages":0},{"name":"ann","streamer":false,"messages":1}])");
  // The lower-case "c" still finds "Chan", so matching ignores case, and ann drops out.
  EXPECT_EQ(call("author_suggestions", {{"prefix", "c"}, {"vodId", vod}}),
            R"([{"name":"Chan","streamer":true,"messages":0}])");
}

}  // namespace
}  // namespace wq
