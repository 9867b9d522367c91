#pragma once
// Builds annotations filter files for tests, as the file host would publish
// them: the header and the bits of the given keys. Its hashing is written
// apart from the reader's, so each checks the other.

#include <cstdint>
#include <string>
#include <vector>

namespace wq::testing {

// The file's bytes: "WQAF", version 1, `bit_count` (a multiple of 8),
// `hash_count`, `unused`, then the bits with every key's positions set.
std::string build_annotations_filter(const std::vector<std::string>& keys, std::uint64_t bit_count,
                                     std::uint32_t hash_count, std::uint64_t unused = 0);

// A header with the given fields followed by `bits` as they are.
std::string filter_file(std::uint64_t bit_count, std::uint32_t hash_count, const std::string& bits,
                        std::uint32_t version = 1, std::uint64_t unused = 0);

}  // namespace wq::testing
