/*
 * Runs `set_playable` through the folder-command fixture, checking both the answer and the file it
 * leaves. One test reads a stored record back; the other sends bad records and then a good one
 * with the state missing, and expects no file.
 */
#include "desktop/fetching/fetching_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "core/fetch/playable.h"
#include "core/testing/scoped_env.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/commands/testing/folder_commands_fixture.h"

namespace wq {
namespace {

using nlohmann::json;

// Hands the fixture's folder lookup to the two-argument registration, so the command writes under
// the test's `dir` without a core state.
class FetchingCommandsTest : public testing::FolderCommandsFixture {
 protected:
  FetchingCommandsTest()
      : FolderCommandsFixture([](CommandRegistry& registry, auto lookup) {
          register_fetching_commands(registry, std::move(lookup));
        }) {}
};

TEST_F(FetchingCommandsTest, SetPlayableKeepsTheProbeForLaterDownloads) {
  // Written as the page sends it: pairs are arrays.
  const json playable = json::parse(R"({"video":[["vp9","opus"],["h264","aac"]],"audio":["opus"]})");
  Answer saved = call("set_playable", json{{"playable", playable}});
  ASSERT_EQ(saved.kind, Answer::Kind::json) << saved.bytes;
  EXPECT_EQ(saved.value, nullptr);
  const Playable expected{{{VideoCodec::vp9, AudioCodec::opus}, {VideoCodec::h264, AudioCodec::aac}},
                          {AudioCodec::opus}};
  // Reading the file back with the core parser shows that the stored form is readable and keeps
  // the order of the codec pairs.
  EXPECT_EQ(parse_playable(dir / "playable.json"), expected);
}

TEST_F(FetchingCommandsTest, BadRecordsAndAMissingStateChangeNothing) {
  // In turn: no argument at all, a `video` value naming h263, and a record without `audio`.
  for (const json& payload :
       {json::object(), json{{"playable", {{"video", {{"h263", "aac"}}}, {"audio", json::array()}}}},
        json{{"playable", {{"video", json::array()}}}}}) {
    Answer answer = call("set_playable", payload);
    EXPECT_EQ(answer.kind, Answer::Kind::error) << payload;
    EXPECT_TRUE(answer.bytes.starts_with("invalid args `playable` for command `set_playable`: "))
        << answer.bytes;
  }
  // The record sent next is well formed, so only the missing state can refuse it.
  ready = false;
  Answer refused =
      call("set_playable", json{{"playable", {{"video", json::array()}, {"audio", json::array()}}}});
  EXPECT_EQ(refused.kind, Answer::Kind::error);
  EXPECT_EQ(refused.bytes, CommandContext::not_ready_sentence());
  EXPECT_FALSE(std::filesystem::exists(dir / "playable.json"));
}

}  // namespace
}  // namespace wq
