#include "core/word_emotes/word_emote_cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

TEST(WordEmoteCacheFile, ReadsOnlyItsOwnShape) {
  const WordEmote hat{"HatParty", "https://cdn/hat", true};
  const WordEmote cat{"catJAM", "https://cdn/cat", false};
  const std::vector<std::pair<std::string, std::optional<CachedEmotes>>> cases = {
      {R"({"fetched_at":5,"emotes":[{"name":"HatParty","url":"https://cdn/hat","overlay":true}]})",
       CachedEmotes{5, {hat}}},
      // No "overlay" reads as false; other keys, in the file or an emote, are passed over.
      {R"( {"emotes":[{"url":"https://cdn/cat","name":"catJAM","x":1}],"fetched_at":18446744073709551615,"y":[]} )",
       CachedEmotes{18446744073709551615u, {cat}}},
      {R"({"fetched_at":0,"emotes":[]})", CachedEmotes{0, {}}},
      {R"({"fetched_at":5,"emotes":[{"name":"catJAM"}]})", std::nullopt},
      {R"({"fetched_at":5,"emotes":[{"name":"a","url":"b","overlay":1}]})", std::nullopt},
      {R"({"fetched_at":5,"emotes":[{"name":"a","name":"b","url":"c"}]})", std::nullopt},
      {R"({"fetched_at":5,"fetched_at":6,"emotes":[]})", std::nullopt},
      {R"({"fetched_at":5,"emotes":[]} x)", std::nullopt},
      {R"({"fetched_at":-1,"emotes":[]})", std::nullopt},
      {R"({"fetched_at":1.5,"emotes":[]})", std::nullopt},
      {R"({"fetched_at":18446744073709551616,"emotes":[]})", std::nullopt},
      {R"({"fetched_at":"5","emotes":[]})", std::nullopt},
      {R"({"emotes":[]})", std::nullopt},
      {R"({"fetched_at":5,"emotes":{}})", std::nullopt},
      {R"([5,[]])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(cached_emotes_from_text(text), expected) << text;

  // Written compact, keys in their order, and read back the same.
  const CachedEmotes written{1700000000, {hat, {"quote\"d", "https://cdn/q\n", false}}};
  EXPECT_EQ(
      cached_emotes_text(written),
      R"({"fetched_at":1700000000,"emotes":[{"name":"HatParty","url":"https://cdn/hat","overlay":true},)"
      R"({"name":"quote\"d","url":"https://cdn/q\n","overlay":false}]})");
  EXPECT_EQ(cached_emotes_from_text(cached_emotes_text(written)), written);
}

TEST(WordEmoteCacheFile, WritesThroughAPartFileBesideIt) {
  testing::TempDir folder;
  const fs::path file = folder.path() / "global-twitch.7tv.json";
  ASSERT_TRUE(write_file_atomically(file, "one"));
  ASSERT_TRUE(write_file_atomically(file, "two"));
  EXPECT_EQ(testing::read_file(file), "two");
  EXPECT_FALSE(fs::exists(folder.path() / "global-twitch.7tv.part"));

  // The temporary name can't be made: the system's error, the file as it was.
  fs::create_directory(folder.path() / "global-twitch.7tv.part");
  const auto failed = write_file_atomically(file, "three");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "it's a folder");
  EXPECT_EQ(read_cached_emotes(file), std::nullopt);  // "two" is no list, but it is still there
  EXPECT_TRUE(fs::exists(file));
}

// The cache over a clock the test moves: the system clock in Unix seconds
// and the failure memory's monotonic one.
class WordEmoteLoadTest : public ::testing::Test {
 protected:
  std::vector<WordEmote> load(const std::vector<WordEmote>& answer, bool fails = false) {
    return load_word_emotes(
        file,
        [&]() -> Result<std::vector<WordEmote>> {
          ++fetches;
          if (fails) return fail(Error("the server answered 503").context("GET https://7tv.io/v3/x"));
          return answer;
        },
        context);
  }
  void put(std::uint64_t fetched_at, const std::vector<WordEmote>& emotes) {
    std::ofstream(file) << cached_emotes_text({fetched_at, emotes});
  }
  std::optional<CachedEmotes> on_disk() const { return read_cached_emotes(file); }

  testing::TempDir folder;
  fs::path file = folder.path() / "twitch-1.7tv.json";
  std::optional<std::uint64_t> unix_now = 1'000'000;
  std::chrono::steady_clock::time_point monotonic{seconds(50'000)};
  FailureMemory failures{[this] { return monotonic; }};
  WordEmoteCacheContext context{&failures, [this] { return unix_now; }};
  int fetches = 0;
  const std::vector<WordEmote> old_list{{"old", "https://cdn/old", false}};
  const std::vector<WordEmote> new_list{{"new", "https://cdn/new", true}};
};

TEST_F(WordEmoteLoadTest, AFreshCopyIsAnsweredForADayThenFetchedAgain) {
  struct Case {
    std::optional<std::uint64_t> clock;
    std::uint64_t fetched_at;
    bool fetched;
  };
  const std::vector<Case> cases = {
      {1'000'000, 1'000'000 - 86'399, false},
      {1'000'000, 1'000'000 - 86'400, true},
      {1'000'000, 2'000'000, false},  // the clock was set back
      {std::nullopt, 0, false},       // the clock stands before 1970
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fetched_at);
    unix_now = c.clock;
    put(c.fetched_at, old_list);
    fetches = 0;
    EXPECT_EQ(load(new_list), c.fetched ? new_list : old_list);
    EXPECT_EQ(fetches, c.fetched ? 1 : 0);
    EXPECT_EQ(on_disk(),
              (CachedEmotes{c.fetched ? 1'000'000 : c.fetched_at, c.fetched ? new_list : old_list}));
  }

  // Before 1970 a new copy says 0.
  fs::remove(file);
  unix_now = std::nullopt;
  EXPECT_EQ(load(new_list), new_list);
  EXPECT_EQ(on_disk(), (CachedEmotes{0, new_list}));

  // A list without "url" is no copy: asked again.
  std::ofstream(file) << R"({"fetched_at":0,"emotes":[{"name":"x"}]})";
  fetches = 0;
  EXPECT_EQ(load(new_list), new_list);
  EXPECT_EQ(fetches, 1);

  // An empty list is a list like any other, answered from the file after.
  fs::remove(file);
  unix_now = 5'000;
  EXPECT_EQ(load({}), std::vector<WordEmote>{});
  EXPECT_EQ(on_disk(), (CachedEmotes{5'000, {}}));
  fetches = 0;
  EXPECT_EQ(load(new_list), std::vector<WordEmote>{});
  EXPECT_EQ(fetches, 0);
}

TEST_F(WordEmoteLoadTest, AFailedSourceGivesTheOldCopyAndRestsForFiveMinutes) {
  // No copy at all: nothing, and the source left alone for 300 s.
  EXPECT_EQ(load(new_list, true), std::vector<WordEmote>{});
  EXPECT_EQ(fetches, 1);
  monotonic += seconds(299);
  EXPECT_EQ(load(new_list), std::vector<WordEmote>{});
  EXPECT_EQ(fetches, 1);
  EXPECT_TRUE(failures.failed_recently(file));
  // Skipping doesn't renew it: 300 s after the failure it is asked again.
  monotonic += seconds(1);
  EXPECT_FALSE(failures.failed_recently(file));
  EXPECT_EQ(load(new_list), new_list);
  EXPECT_EQ(fetches, 2);

  // A stale copy is the fallback, whatever its age.
  put(1, old_list);
  EXPECT_EQ(load(new_list, true), old_list);
  EXPECT_EQ(fetches, 3);
  EXPECT_EQ(load(new_list), old_list);
  EXPECT_EQ(fetches, 3);
  EXPECT_EQ(on_disk(), (CachedEmotes{1, old_list}));

  // A success forgets the failure at once.
  monotonic += seconds(300);
  EXPECT_EQ(load(new_list), new_list);
  EXPECT_FALSE(failures.failed_recently(file));

  // An instant ahead of the clock counts as recent.
  failures.remember_failure(file);
  monotonic -= seconds(3600);
  EXPECT_TRUE(failures.failed_recently(file));
  failures.forget_failure(file);
  EXPECT_FALSE(failures.failed_recently(file));
}

TEST_F(WordEmoteLoadTest, AListThatCantBeFiledIsAnsweredAnyway) {
  fs::create_directory(folder.path() / "twitch-1.7tv.part");
  EXPECT_EQ(load(new_list), new_list);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(failures.failed_recently(file));
}

}  // namespace
}  // namespace wq
