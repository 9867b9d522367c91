#include "core/base/short_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace wq {
namespace {

// Every length on both sides of the two word sizes copies exactly its bytes
// and leaves the bytes after them alone.
TEST(ShortCopy, CopiesExactlyTheBytesAsked) {
  std::string source;
  for (int i = 0; i < 40; ++i) source += static_cast<char>('a' + i % 26);
  for (size_t size = 0; size <= 40; ++size) {
    std::string out(48, '#');
    copy_short(out.data(), source.data(), size);
    EXPECT_EQ(out.substr(0, size), source.substr(0, size)) << size;
    EXPECT_EQ(out.substr(size), std::string(48 - size, '#')) << size;
  }
}

}  // namespace
}  // namespace wq
