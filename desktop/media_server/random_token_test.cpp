/*
 * Draws two tokens and checks their length, alphabet and difference, once both are known to hold a
 * value.
 */
#include "desktop/media_server/random_token.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(RandomTokenTest, ThirtyTwoLowerHexAndNewEachTime) {
  auto first = random_token();
  auto second = random_token();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace wq
