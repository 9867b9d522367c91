// The annotations filter: the checks of its file in their order, the bits a
// key tests, and a filter built from keys against keys it doesn't hold.

#include "core/annotations_import/annotations_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/annotations_import/testing/filter_builder.h"

namespace wq {
namespace {

using testing::build_annotations_filter;
using testing::filter_file;

// An empty string stands for a filter that was accepted, so the table below can hold both
// outcomes.
std::string refusal(const std::string& bytes) {
  auto filter = read_filter_header(bytes);
  return filter ? "" : filter.error().text();
}

// `set` bits of every `per` set, over `bytes` bytes.
std::string bits_with_share(std::size_t bytes, int set, int per) {
  std::string bits(bytes, '\0');
  // The share is exact only when `per` divides the number of bits: 100 bytes are 800 bits, so 6 of
  // every 100 sets 48, a fill of 0.06.
  for (std::size_t bit = 0; bit < bytes * 8; ++bit)
    if (static_cast<int>(bit % per) < set) bits[bit / 8] |= static_cast<char>(1 << (bit % 8));
  return bits;
}

TEST(AnnotationsFilter, ChecksInTheirOrder) {
  const std::string zeros(2, '\0');
  std::string wrong_magic = filter_file(16, 1, zeros);
  // Only the last magic byte differs, so a check of fewer than four bytes would let this one
  // through.
  wrong_magic[3] = 'G';
  struct Case {
    std::string bytes;
    std::string refusal;
  };
  // Rows with two faults pin the order: version 2 with 0 hashes must be refused for its version.
  // In the 12-bit row the byte count agrees after rounding down, so only the remainder gives it
  // away. The huge count is a multiple of 8 and must fail on the comparison with the bytes. The
  // last four rows sit on either side of the 0.05 limit, which itself is still accepted; 0.0529 is
  // shown as 5%.
  const Case cases[] = {
      {filter_file(16, 1, zeros).substr(0, 27), "the annotations filter is shorter than its header"},
      {"", "the annotations filter is shorter than its header"},
      {wrong_magic, "this isn't an annotations filter"},
      {filter_file(16, 1, zeros, 2), "the annotations filter's version 2 isn't 1"},
      {filter_file(0, 1, ""), "the annotations filter's 0 bits don't match its 0 bytes"},
      {filter_file(12, 1, std::string(1, '\0')), "the annotations filter's 12 bits don't match its 1 bytes"},
      {filter_file(24, 1, zeros), "the annotations filter's 24 bits don't match its 2 bytes"},
      {filter_file(8, 1, zeros), "the annotations filter's 8 bits don't match its 2 bytes"},
      // A header asking for a huge table: refused, nothing allocated for it.
      {filter_file(0xFFFF'FFFF'FFFF'FFF8, 1, zeros),
       "the annotations filter's 18446744073709551608 bits don't match its 2 bytes"},
      {filter_file(16, 0, zeros, 2), "the annotations filter's version 2 isn't 1"},
      {filter_file(16, 0, zeros), "the annotations filter's 0 hashes aren't 1 to 32"},
      {filter_file(16, 33, zeros), "the annotations filter's 33 hashes aren't 1 to 32"},
      {filter_file(16, 32, zeros), ""},
      {filter_file(16, 1, std::string(2, '\xFF')),
       "the annotations filter says yes to about 100% of the VODs not in it"},
      {filter_file(800, 1, bits_with_share(100, 5, 100)), ""},  // exactly 0.05
      {filter_file(800, 1, bits_with_share(100, 6, 100)),
       "the annotations filter says yes to about 6% of the VODs not in it"},
      {filter_file(800, 2, bits_with_share(100, 22, 100)), ""},  // 0.0484
      {filter_file(800, 2, bits_with_share(100, 23, 100)),
       "the annotations filter says yes to about 5% of the VODs not in it"},  // 0.0529
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.bytes), c.refusal) << c.refusal;
}

TEST(AnnotationsFilter, KeepsItsFieldsAndACopyOfItsBits) {
  // Eight different bytes in the unused field would show a wrong byte order or a wrong offset.
  std::string bytes = build_annotations_filter({"twitch:1"}, 64, 3, 0x0102030405060708);
  auto filter = read_filter_header(bytes);
  ASSERT_TRUE(filter) << filter.error().text();
  EXPECT_EQ(filter->bit_count, 64u);
  EXPECT_EQ(filter->hash_count, 3u);
  EXPECT_EQ(filter->unused_field, 0x0102030405060708u);
  // Zeroes the source after reading: a filter that only pointed into it would now find clear bits
  // and say no.
  bytes.assign(bytes.size(), '\0');
  EXPECT_TRUE(filter_may_contain(*filter, "twitch:1"));
}

TEST(AnnotationsFilter, AnEmptyFilterRulesOutEveryKey) {
  // No bit set gives an estimate of 0, so the header check accepts the filter. The empty key is
  // hashed like the others and meets a clear bit too.
  auto filter = read_filter_header(filter_file(1024, 4, std::string(128, '\0')));
  ASSERT_TRUE(filter);
  for (const char* key : {"", "twitch:1", "youtube:abc:etag"}) EXPECT_FALSE(filter_may_contain(*filter, key));
}

TEST(AnnotationsFilter, TheBitsAKeyTests) {
  // SHA-256("twitch:31") gives h1 mod 16 = 9: bit 1 of byte 1.
  AnnotationsFilter filter{{0x00, 0x02}, 16, 0, 1};
  EXPECT_TRUE(filter_may_contain(filter, "twitch:31"));
  // The exact opposite of the first table: every bit set but bit 9. A yes before and a no now show
  // that this one bit alone decides.
  filter.bits = {0xFF, 0xFD};
  EXPECT_FALSE(filter_may_contain(filter, "twitch:31"));

  // SHA-256("kick:2"): h1 mod 1000 = 24, h2 is even, and h1 + (h2 | 1)
  // passes 2^64: the second position is 285 once wrapped (284 with an even
  // step, 901 without wrapping).
  AnnotationsFilter wrapped{std::vector<std::uint8_t>(125, 0), 1000, 0, 2};
  // The table is filled by hand, lowest bit first within a byte, the same numbering the lookup
  // uses.
  auto set = [&](int bit) { wrapped.bits[bit / 8] |= static_cast<std::uint8_t>(1 << (bit % 8)); };
  set(24);
  set(284);
  set(901);
  // Position 24 is right and set, and so are both wrong candidates for the second one. A lookup
  // with an even step or without the wrap would therefore say yes here.
  EXPECT_FALSE(filter_may_contain(wrapped, "kick:2"));
  set(285);
  // Only bit 285 was added, so it is the one that was missing.
  EXPECT_TRUE(filter_may_contain(wrapped, "kick:2"));
}

// Checks both promises of the filter at a realistic size: no built key is ever denied, and the yes
// answers for foreign keys come close to the estimate on which the header check bases its refusal.
TEST(AnnotationsFilter, BuiltKeysAnswerYesAndOthersAboutTheEstimatedShare) {
  std::vector<std::string> keys;
  for (int i = 0; i < 2'000; ++i)
    keys.push_back("twitch:" + std::to_string(i) + ":etag" + std::to_string(i % 7));
  // Ten bits for each key and 7 hashes: 20,000 bits in 2,500 bytes, about half of them set, which
  // keeps the estimate well below the 0.05 limit.
  auto filter = read_filter_header(build_annotations_filter(keys, 2'000 * 10, 7));
  ASSERT_TRUE(filter) << filter.error().text();
  for (const std::string& key : keys) ASSERT_TRUE(filter_may_contain(*filter, key)) << key;

  std::uint64_t set = 0;
  for (std::uint8_t byte : filter->bits) set += std::popcount(byte);
  // The same formula as in `read_filter_header`, worked out again here because the filter doesn't
  // keep its estimate.
  const double estimate = std::pow(static_cast<double>(set) / static_cast<double>(filter->bit_count), 7);
  int yes = 0;
  // The built keys all start with "twitch:", so none of these is among them and each yes is a
  // mistake.
  for (int i = 0; i < 100'000; ++i)
    yes += filter_may_contain(*filter, "youtube:" + std::to_string(i)) ? 1 : 0;
  const double share = yes / 100'000.0;
  // About 0.8 %: 800 of them, give or take 28 at one standard deviation.
  EXPECT_GT(share, estimate * 0.75) << share << " against " << estimate;
  // A quarter either way is about 200 answers around 800, some seven standard deviations, so
  // chance alone hardly leaves the band while badly spread positions would.
  EXPECT_LT(share, estimate * 1.25) << share << " against " << estimate;
}

}  // namespace
}  // namespace wq
