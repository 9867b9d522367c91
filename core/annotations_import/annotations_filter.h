#pragma once
// The annotations filter: a Bloom filter the file host publishes, which
// tells for any VOD whether the host may hold annotations for it (and
// whether a given version of them is the current one). It never says no for
// a key it holds and says yes by mistake for a small share of the others.
//
// The file ("WQAF", version 1; numbers little-endian, no padding):
//   0  magic "WQAF"      4  version u32 (1)     8  bit count m u64
//   16 hash count k u32  20 a u64 kept, unused  28 m / 8 bytes of bits
// Bit b of the filter is bit b % 8 (0 the least significant) of byte b / 8.
//
// Keys: "{platform}:{platform id}", and "{platform}:{platform id}:{version}"
// with the version in its `normalize_etag` form.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace wq {

inline constexpr std::size_t kFilterHeaderSize = 28;
inline constexpr std::uint32_t kMostFilterHashes = 32;
// A filter that would say yes to more than this share of the keys it
// doesn't hold is refused.
inline constexpr double kMostFilterFalseYes = 0.05;

struct AnnotationsFilter {
  std::vector<std::uint8_t> bits;
  std::uint64_t bit_count = 0;
  std::uint64_t unused_field = 0;  // offset 20: kept with the filter, read by nothing
  std::uint32_t hash_count = 0;
};

// Checks the file and copies its bits. Refusals, the first that applies:
// "the annotations filter is shorter than its header", "this isn't an
// annotations filter", "the annotations filter's version {} isn't 1", "the
// annotations filter's {} bits don't match its {} bytes", "the annotations
// filter's {} hashes aren't 1 to 32", "the annotations filter says yes to
// about {}% of the VODs not in it". Nothing is allocated before the bit
// count is known to match the bytes that are there.
Result<AnnotationsFilter> read_filter_header(std::span<const std::uint8_t> bytes);
Result<AnnotationsFilter> read_filter_header(std::string_view bytes);

// False when the filter certainly doesn't hold the key. The key's SHA-256
// gives h1 and h2 (its first two little-endian 64-bit words); the i-th bit
// tested is (h1 + i * (h2 | 1)) mod 2^64 mod m.
bool filter_may_contain(const AnnotationsFilter& filter, std::string_view key);

}  // namespace wq
