#include "core/net/etag.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(Etag, ComparesLoosely) {
  EXPECT_TRUE(same_etag(" W/\"AbC\" ", "abc"));
  EXPECT_TRUE(same_etag("\"x\"", "X"));
  EXPECT_FALSE(same_etag("abc", "abd"));
  EXPECT_FALSE(same_etag("w/abc", "abc"));  // only an upper-case weak marker is removed
  EXPECT_EQ(normalize_etag("   "), "");
  EXPECT_EQ(normalize_etag("W/"), "");
  EXPECT_TRUE(same_etag("W/\"ABC\"", " \"abc\"\t"));
  // The weak marker is looked for before the quotes go, and no second trim follows.
  EXPECT_EQ(normalize_etag("\" W/AbC\""), " w/abc");
}

}  // namespace
}  // namespace wq
