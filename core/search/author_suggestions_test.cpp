/*
 * Checks the merged list against a small library of chat messages: order, trimming, letter case,
 * VOD scope and the limit of eight. Later expectations build on the rows added earlier in the same
 * test.
 */
#include "core/search/author_suggestions.h"

#include <gtest/gtest.h>

#include "core/search/testing/search_fixture.h"

namespace wq {
namespace {

// Writes each entry as name, a star for a channel, then the count, as in "sam* 0". A failed result
// is reported and gives no lines, so it is never dereferenced.
std::vector<std::string> shown(const Result<std::vector<AuthorSuggestion>>& suggestions) {
  EXPECT_TRUE(suggestions);
  std::vector<std::string> lines;
  if (!suggestions) return lines;
  for (const AuthorSuggestion& s : *suggestions)
    lines.push_back(s.name + (s.streamer ? "*" : "") + " " + std::to_string(s.messages));
  return lines;
}

TEST(AuthorSuggestions, ChannelsFirstThenBusiestAuthors) {
  testing::SearchLibrary library;
  const int64_t first = library.add_vod("a", "StreamerOne", 0);
  const int64_t second = library.add_vod("b", "sam", 1);
  for (int i = 0; i < 3; ++i) library.add_chat(first, i, "streamerone", "hi");
  // Three "sally" and two "Sally" messages must be counted as one author with five.
  for (int i = 0; i < 5; ++i) library.add_chat(first, i, i % 2 ? "Sally" : "sally", "hi");
  library.add_chat(second, 1, "steve", "hi");
  library.add_chat(second, 2, "other", "hi");
  LibraryDb& db = library.rows.db();

  EXPECT_EQ(shown(author_suggestions(db, " s ", std::nullopt)),
            (std::vector<std::string>{"sam* 0", "StreamerOne* 3", "sally 5", "steve 1"}));
  EXPECT_EQ(shown(author_suggestions(db, "STR", std::nullopt)), (std::vector<std::string>{"StreamerOne* 3"}));
  // StreamerOne and sally drop out because their rows belong to the first VOD.
  EXPECT_EQ(shown(author_suggestions(db, "s", second)), (std::vector<std::string>{"sam* 0", "steve 1"}));

  // Eight channels leave no room for authors, but still get their counts.
  for (int i = 0; i < 8; ++i) library.add_vod("c" + std::to_string(i), "s" + std::to_string(i), 2 + i);
  // Digits sort before letters, so s0 to s7 take all eight places ahead of sam and StreamerOne.
  const auto all = shown(author_suggestions(db, "", std::nullopt));
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all.front(), "s0* 0");
  EXPECT_EQ(shown(author_suggestions(db, "stream", std::nullopt)),
            (std::vector<std::string>{"StreamerOne* 3"}));
}

}  // namespace
}  // namespace wq
