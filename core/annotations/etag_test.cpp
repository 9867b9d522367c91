#include "core/annotations/etag.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(Etag, ComparesLoosely) {
  EXPECT_TRUE(same_etag(" W/\"AbC\" ", "abc"));
  EXPECT_TRUE(same_etag("\"x\"", "X"));
  EXPECT_FALSE(same_etag("abc", "abd"));
  EXPECT_FALSE(same_etag("w/abc", "abc"));  // only an upper-case weak marker is removed
  EXPECT_EQ(normalize_etag("   "), "");
}

}  // namespace
}  // namespace wq
