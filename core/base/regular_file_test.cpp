#include "core/base/regular_file.h"

#include <gtest/gtest.h>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::TempDir;
using testing::write_file;

// The bytes come back in a buffer of their own size: finding the file's end
// where its size said it was never grows the buffer, which would copy the
// whole file and hold room for it twice.
TEST(RegularFile, AWholeFileIsHeldOnceAtItsOwnSize) {
  TempDir dir;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{3'000'001}}) {
    std::string text(size, 'x');
    for (std::size_t at = 0; at < size; at += 4096) text[at] = static_cast<char>('a' + at / 4096 % 26);
    write_file(dir / "file", text);
    auto read = read_regular_file(dir / "file", size);
    ASSERT_TRUE(read && *read) << size;
    EXPECT_EQ(**read, text) << size;
    EXPECT_LE((*read)->capacity(), std::max<std::size_t>(size, 15)) << size;
    if (size > 0) {
      EXPECT_EQ(read_regular_file(dir / "file", size - 1).value(), std::nullopt) << size;
    }
  }
}

}  // namespace
}  // namespace wq
