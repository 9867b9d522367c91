// `vod_annotations` through the command dispatcher over a real library.

#include "desktop/annotations/annotations_commands.h"

#include <gtest/gtest.h>

#include "core/annotations/annotation_rows.h"
#include "core/annotations/annotations_file.h"
#include "core/clips/testing/model_fixture.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"

namespace wq {
namespace {

class AnnotationsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto reader = library.open_again();
    auto search = library.open_again();
    state.manage(std::make_shared<CoreState>(LibraryPaths{}, library.open_again(), std::move(reader),
                                             std::move(search)));
    register_annotations_commands(registry);
  }

  // The answer's JSON text, or "! " and the failure.
  std::string call(int64_t vod_id) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, nullptr, nullptr});
    Answer got = testing::dispatched_answer(dispatcher, "vod_annotations", {{"vodId", vod_id}});
    return got.kind == Answer::Kind::error ? "! " + got.bytes : got.value.dump();
  }

  testing::ModelLibrary library;
  ManagedState state;
  CommandRegistry registry;
  int64_t vod = library.add_vod("v1");
};

TEST_F(AnnotationsCommandsTest, NullBeforeTheFirstImport) {
  EXPECT_EQ(call(vod), "null");
  EXPECT_EQ(call(12345), "null");
}

TEST_F(AnnotationsCommandsTest, AnImportedFilesListsInTheirStoredForm) {
  auto file = parse_annotations_bytes(R"({"format":"wrenquill-annotations","version":1,
    "source":{"platform":"twitch","id":"v1","duration":60},"transcript":{"segments":[]},
    "chapters":[],"highlights":[],
    "cast":[{"role":"host","name":"Ann","streamer":" ann "},{"name":"Bo","role":"","account":{"platform":"Kick","login":"bo"}}],
    "activity":[{"start":12,"end":30.5,"kind":"game"}],
    "povs":[{"player":"P","account":{"platform":"twitch","login":"p"},"video":{"platform":"youtube","id":"v"},
             "start":"2024-05-01T20:00:00Z","duration":60}],
    "contexts":["pc"],"produced":{"by":"x"}})");
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(write_vod_annotations(library.db(), vod, vod_annotations_row(*file)));
  EXPECT_EQ(call(vod),
            R"({"cast":[{"name":"Ann","aliases":[],"role":"host","streamer":"ann"},)"
            R"({"name":"Bo","aliases":[],"role":"","account":{"platform":"kick","login":"bo"}}],)"
            R"("activity":[{"start":12.0,"end":30.5,"kind":"game"}],)"
            R"("povs":[{"player":"P","account":{"platform":"twitch","login":"p"},)"
            R"("video":{"platform":"youtube","id":"v"},"start":"2024-05-01T20:00:00Z","duration":60.0}],)"
            R"("contexts":["pc"]})");
}

TEST_F(AnnotationsCommandsTest, AStoredTextThatDoesntReadFailsTheCommand) {
  library.exec(
      "INSERT INTO vod_annotations (vod_id, cast_members, activity, imported_at, povs) VALUES (?1, '[]', "
      "'[]', "
      "0, ?2)",
      vod,
      R"([{"player":"P","account":{"platform":"t","login":"l"},"video":{"platform":"k","id":"v"},"start":"s"}])");
  EXPECT_EQ(call(vod), "! missing field `duration`");
}

}  // namespace
}  // namespace wq
