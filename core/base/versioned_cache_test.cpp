/*
 * Drives the cache through find and keep with explicit sizes, so each bound can be crossed on its
 * own.
 */
#include "core/base/versioned_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace wq {
namespace {

using Cache = VersionedCache<std::string, int>;

TEST(VersionedCache, FindsAValueOnlyAtTheVersionItWasKeptAt) {
  Cache cache(4, 100);
  cache.keep("a", 1, 10, 1);
  EXPECT_EQ(cache.find("a", 1), 10);
  EXPECT_EQ(cache.find("a", 2), std::nullopt);
  EXPECT_EQ(cache.find("b", 1), std::nullopt);
  // Another version of the key takes its place rather than standing beside it.
  cache.keep("a", 2, 20, 1);
  EXPECT_EQ(cache.find("a", 1), std::nullopt);
  EXPECT_EQ(cache.find("a", 2), 20);
}

TEST(VersionedCache, TheLongestUnusedGoPastEitherBound) {
  struct Case {
    const char* name;
    size_t most_values, most_bytes, bytes_each;
  };
  // Three entries of 1 byte pass the count of 2 with bytes to spare; three of 10 bytes make 30,
  // past 25, with the count still under 10. Either way one eviction is enough.
  for (const Case& c : {Case{"the count", 2, 100, 1}, Case{"the bytes", 10, 25, 10}}) {
    SCOPED_TRACE(c.name);
    Cache cache(c.most_values, c.most_bytes);
    cache.keep("a", 1, 1, c.bytes_each);
    cache.keep("b", 1, 2, c.bytes_each);
    ASSERT_EQ(cache.find("a", 1), 1);  // "a" is now the more recently used
    cache.keep("c", 1, 3, c.bytes_each);
    EXPECT_EQ(cache.find("b", 1), std::nullopt);
    EXPECT_EQ(cache.find("a", 1), 1);
    EXPECT_EQ(cache.find("c", 1), 3);
  }
}

TEST(VersionedCache, AValueLargerThanAllTheBytesIsNotKeptAndTakesNothingOut) {
  Cache cache(4, 10);
  cache.keep("a", 1, 1, 10);
  // At 11 bytes against a bound of 10, keep returns before it touches the list, so "a", which
  // fills the bound exactly, stays.
  cache.keep("b", 1, 2, 11);
  EXPECT_EQ(cache.find("b", 1), std::nullopt);
  EXPECT_EQ(cache.find("a", 1), 1);
}

}  // namespace
}  // namespace wq
