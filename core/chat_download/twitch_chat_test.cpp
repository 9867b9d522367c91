// One Twitch slice worker paging through a stand-in of the GraphQL endpoint.

#include "core/chat_download/twitch_chat.h"

#include <gtest/gtest.h>

#include <map>

#include "core/chat_download/testing/chat_sites.h"
#include "core/net/json_request.h"

namespace wq {
namespace {

TwitchChatSource source_with(CheerPrefixes prefixes = default_cheer_prefixes()) {
  return {"42", nullptr, {std::move(prefixes), "https://emotes.test"}};
}

// A stand-in for the endpoint: comments by offset, 3 to a page.
class TwitchWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    JsonRequestTiming quick;
    quick.retry_waits = {std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                         std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
    set_json_request_timing(quick);
    source.request = [this](const nlohmann::json& body, const std::atomic<bool>&) -> Result<nlohmann::json> {
      const int64_t offset = body["variables"]["offset"];
      asked.push_back(offset);
      if (answer_override) return answer_override(offset);
      nlohmann::json edges = nlohmann::json::array();
      auto from = comments.lower_bound(static_cast<double>(offset));
      for (int i = 0; i < 3 && from != comments.end(); ++i, ++from)
        edges.push_back(testing::twitch_edge(from->second, from->first, "ana", from->second));
      const bool more = from != comments.end();
      return nlohmann::json{
          {"data", {{"video", {{"comments", {{"edges", edges}, {"pageInfo", {{"hasNextPage", more}}}}}}}}}};
    };
  }

  // Runs the worker; answers its result and fills `batches`.
  Result<void> run(const TwitchSlice& slice) {
    auto [sender, receiver] = make_channel<SliceBatch>();
    auto result = fetch_twitch_chat(source, slice, cancel, std::move(sender));
    while (auto batch = receiver.receive()) batches.push_back(std::move(*batch));
    return result;
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> all;
    for (const auto& batch : batches)
      for (const auto& message : batch.messages) all.push_back(chat_text_from_parts(message.parts));
    return all;
  }

  TwitchChatSource source = source_with();
  std::multimap<double, std::string> comments;
  std::function<Result<nlohmann::json>(int64_t)> answer_override;
  std::vector<int64_t> asked;
  std::vector<SliceBatch> batches;
  std::atomic<bool> cancel{false};
};

TEST_F(TwitchWorker, PagesThroughItsSlice) {
  for (double t : {10.0, 30.2, 37.9, 37.95, 100.0, 599.0, 600.0, 700.0})
    comments.emplace(t, "at " + std::to_string(t));
  // Slice 0 of 2 over 1200 s: [0, 600).
  ASSERT_TRUE(run({0, 1200, 2, 0, std::nullopt, 0}));
  // 10, 30.2, 37.9 → next 37; 37.9, 37.95, 100 → 100; 100, 599, 600 → 600 = the slice's end.
  EXPECT_EQ(asked, (std::vector<int64_t>{0, 37, 100}));
  EXPECT_EQ(texts().size(), 6u);  // 37.9 once, 600 left to the next slice
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].resume, 37);
  EXPECT_EQ(batches[0].messages.size(), 2u);  // 37.9 waits: a later page may hold 37.x
  EXPECT_EQ(batches[1].resume, 100);
  EXPECT_EQ(batches.back().resume, kTwitchSliceComplete);
  EXPECT_EQ(batches.back().progress, 1);
  EXPECT_NEAR(batches[0].progress, 37.0 / 600, 1e-9);
  EXPECT_EQ(batches.back().messages.back().time, 599);
}

TEST_F(TwitchWorker, OffsetsStepPastAPageThatEndsWhereItBegan) {
  for (int i = 0; i < 4; ++i) comments.emplace(30.2, "same " + std::to_string(i));
  comments.emplace(31.5, "later");
  ASSERT_TRUE(run({0, std::nullopt, 1, 0, std::nullopt, 30}));
  EXPECT_EQ(asked, (std::vector<int64_t>{30, 31}));
  EXPECT_EQ(texts().size(), 4u);  // the fourth 30.2 comment lies before offset 31 and is never seen
}

// A page may hold again a comment an earlier page gave, also one from before
// the offset it was asked for: the ids taken stay known for the whole slice.
TEST_F(TwitchWorker, ACommentRepeatedByALaterPageIsTakenOnce) {
  for (double t : {10.0, 20.5, 30.0, 40.0, 50.0, 60.0}) comments.emplace(t, "at " + std::to_string(t));
  answer_override = [&](int64_t offset) -> Result<nlohmann::json> {
    nlohmann::json edges = nlohmann::json::array();
    // Each page repeats the first comment of the slice, then goes on.
    edges.push_back(testing::twitch_edge("first", 10.0, "ana", "first"));
    auto from = comments.lower_bound(static_cast<double>(offset) + 0.5);
    for (int i = 0; i < 2 && from != comments.end(); ++i, ++from)
      edges.push_back(testing::twitch_edge(from->second, from->first, "ana", from->second));
    return nlohmann::json{
        {"data",
         {{"video",
           {{"comments", {{"edges", edges}, {"pageInfo", {{"hasNextPage", from != comments.end()}}}}}}}}}};
  };
  ASSERT_TRUE(run({0, std::nullopt, 1, 0, std::nullopt, 0}));
  const auto taken = texts();
  EXPECT_EQ(std::count(taken.begin(), taken.end(), "first"), 1) << ::testing::PrintToString(taken);
}

TEST_F(TwitchWorker, ClipTimesCountFromTheClip) {
  for (double t : {99.0, 100.0, 110.0, 130.0, 131.0}) comments.emplace(t, "c" + std::to_string(t));
  ASSERT_TRUE(run({100, 30, 1, 0, 130.0, 100}));
  std::vector<double> times;
  for (const auto& batch : batches)
    for (const auto& message : batch.messages) times.push_back(message.time);
  EXPECT_EQ(times, (std::vector<double>{0, 10}));
}

TEST_F(TwitchWorker, CompleteSliceAsksNothingAndFailuresStopTheSiblings) {
  ASSERT_TRUE(run({0, 1200, 2, 1, std::nullopt, kTwitchSliceComplete}));
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(batches.empty());

  answer_override = [](int64_t) -> Result<nlohmann::json> {
    return nlohmann::json::parse(R"({"data":{"video":null}})");
  };
  const auto gone = run({0, 1200, 2, 0, std::nullopt, 0});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "Twitch says this VOD doesn't exist. It may have been deleted.");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(cancel);

  // A transient refusal is asked again, four times, then ends the slice.
  cancel = false;
  asked.clear();
  answer_override = [](int64_t) -> Result<nlohmann::json> {
    return nlohmann::json::parse(R"({"errors":[{"message":"timeout"}]})");
  };
  const auto refused = run({0, 1200, 2, 0, std::nullopt, 0});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_transient());
  EXPECT_EQ(asked.size(), 5u);
  EXPECT_TRUE(cancel);
}

}  // namespace
}  // namespace wq
