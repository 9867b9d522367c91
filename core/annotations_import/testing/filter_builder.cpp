/*
 * Assembles an annotations filter's bytes in memory: the SHA-256 of each key yields two words,
 * from which the key's bit positions are derived, and the finished bit array is put behind a
 * little-endian header.
 */
#include "core/annotations_import/testing/filter_builder.h"

#include <openssl/sha.h>

namespace wq::testing {

namespace {

template <typename Integer>
void put_little_endian(std::string& out, Integer value) {
  for (std::size_t byte = 0; byte < sizeof(Integer); ++byte)
    out += static_cast<char>(static_cast<std::uint8_t>(value >> (8 * byte)));
}

std::uint64_t word_at(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int byte = 7; byte >= 0; --byte) value = value << 8 | bytes[byte];
  return value;
}

}  // namespace

std::string filter_file(std::uint64_t bit_count, std::uint32_t hash_count, const std::string& bits,
                        std::uint32_t version, std::uint64_t unused) {
  std::string file = "WQAF";
  put_little_endian(file, version);
  put_little_endian(file, bit_count);
  put_little_endian(file, hash_count);
  put_little_endian(file, unused);
  return file + bits;
}

std::string build_annotations_filter(const std::vector<std::string>& keys, std::uint64_t bit_count,
                                     std::uint32_t hash_count, std::uint64_t unused) {
  std::string bits(bit_count / 8, '\0');
  for (const std::string& key : keys) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    const std::uint64_t first = word_at(digest);
    // Setting the low bit keeps the step from being zero, which would put every hash of a key on
    // one bit.
    const std::uint64_t step = word_at(digest + 8) | 1;
    std::uint64_t position = first;
    // With 64 bits, first 10 and step 7, three hashes set bits 10, 17 and 24: byte 1 bit 2, byte 2
    // bit 1, byte 3 bit 0.
    for (std::uint32_t hash = 0; hash < hash_count; ++hash, position += step)
      bits[position % bit_count / 8] |= static_cast<char>(1 << (position % bit_count % 8));
  }
  return filter_file(bit_count, hash_count, bits, 1, unused);
}

}  // namespace wq::testing
