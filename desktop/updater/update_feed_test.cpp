/*
 * Pins down how compare_versions orders version strings and what read_update_feed makes of a feed
 * text for a given current version. The reader has three outcomes here: an offer, a success that
 * holds nothing, and an error. The feeds are literals, so no server is needed.
 */
#include "desktop/updater/update_feed.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(UpdateFeed, ComparesVersionsNumericallyWithPreReleasesFirst) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // A missing part counts as zero (0.7 equals 0.7.0), and numbers inside a pre-release compare as
  // numbers: as text, beta.10 would come before beta.2.
  for (const Case& c : std::initializer_list<Case>{
           {"0.8.0", "0.7.3", 1},
           {"1.10.0", "1.9.9", 1},
           {"v0.7.3", "0.7.3", 0},
           {"0.7.3+2", "0.7.3", 0},
           {"0.8.0-beta", "0.8.0", -1},
           {"0.8.0-beta.2", "0.8.0-beta.10", -1},
           {"0.8.0-alpha", "0.8.0-beta", -1},
           {"0.7", "0.7.0", 0},
           {"0.7.2", "0.7.10", -1},
           {"nonsense", "0.0.1", -1},
       })
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateFeed, OffersOnlyANewerVersionWithItsDownload) {
  const std::string feed =
      R"({"version": "0.8.0", "notes": "Faster search", "pub_date": "2026-12-01T00:00:00Z",
    "platforms": {"linux-x86_64": {"url": "https://files.example/w-0.8.0", "signature": "c2ln"}}})";
  auto newer = read_update_feed(feed, "0.7.3");
  ASSERT_TRUE(newer) << newer.error().message();
  ASSERT_TRUE(newer->has_value());
  EXPECT_EQ((*newer)->version, "0.8.0");
  EXPECT_EQ((*newer)->url, "https://files.example/w-0.8.0");
  EXPECT_EQ((*newer)->notes, "Faster search");

  for (const char* current : {"0.8.0", "0.9.0"}) {
    auto none = read_update_feed(feed, current);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value()) << current;
  }
  // An older feed is never an update, however its platform table looks.
  auto older = read_update_feed(R"({"version": "0.1.0"})", "0.7.3");
  // This feed has no platform table and still reads without an error, unlike the 0.9.0 feed
  // without one in the next test.
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->has_value());
}

TEST(UpdateFeed, RefusesFeedsItCantUse) {
  // Where a version is given it is newer than 0.7.3, so the refusal comes from the platform entry:
  // none, another system's, or one without a signature.
  for (const char* feed :
       {"not json", R"({"notes": "x"})", R"({"version": "0.9.0"})",
        R"({"version": "0.9.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})",
        R"({"version": "0.9.0", "platforms": {"linux-x86_64": {"url": "u"}}})"}) {
    EXPECT_FALSE(read_update_feed(feed, "0.7.3")) << feed;
  }
}

}  // namespace
}  // namespace wq
