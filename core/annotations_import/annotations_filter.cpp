/*
 * Reads a Bloom filter from raw bytes and answers membership questions against it.
 * `read_filter_header` lets a filter through only once its size, magic, version, bit count, hash
 * count and share of set bits have passed in that order, and the result owns its bits.
 * `filter_may_contain` then hashes a key once and derives each tested position from that digest.
 * Both read numbers through the same byte-wise helper, so the host's byte order doesn't matter.
 */
#include "core/annotations_import/annotations_filter.h"

#include <openssl/evp.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace wq {

namespace {

// The caller must make sure that `at + sizeof(Integer)` stays within `bytes`; nothing is checked
// here. Building the value by shifts also puts no alignment demand on `at`, which the 64-bit field
// at offset 20 needs.
template <typename Integer>
Integer little_endian_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  Integer value = 0;
  for (std::size_t index = 0; index < sizeof(Integer); ++index)
    value |= static_cast<Integer>(bytes[at + index]) << (8 * index);
  return value;
}

std::uint64_t set_bits(std::span<const std::uint8_t> bits) {
  std::uint64_t count = 0;
  std::size_t at = 0;
  // Whole 64-bit words first, then the tail byte by byte: 125 bytes are 15 words and 5 single
  // bytes.
  for (; at + 8 <= bits.size(); at += 8) count += std::popcount(little_endian_at<std::uint64_t>(bits, at));
  for (; at < bits.size(); ++at) count += std::popcount(bits[at]);
  return count;
}

std::string whole_percent(double share) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, share * 100, std::chars_format::fixed, 0);
  return error == std::errc() ? std::string(text, end) : "100";
}

}  // namespace

Result<AnnotationsFilter> read_filter_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFilterHeaderSize) return fail("the annotations filter is shorter than its header");
  if (std::memcmp(bytes.data(), "WQAF", 4) != 0) return fail("this isn't an annotations filter");
  const auto version = little_endian_at<std::uint32_t>(bytes, 4);
  if (version != 1) return fail("the annotations filter's version " + std::to_string(version) + " isn't 1");
  AnnotationsFilter filter;
  filter.bit_count = little_endian_at<std::uint64_t>(bytes, 8);
  filter.hash_count = little_endian_at<std::uint32_t>(bytes, 16);
  filter.unused_field = little_endian_at<std::uint64_t>(bytes, 20);
  const std::span<const std::uint8_t> bits = bytes.subspan(kFilterHeaderSize);
  // The count is divided rather than the size multiplied, and the remainder is tested apart: 12
  // bits over 1 byte would pass the division alone. Refusing zero here also keeps the divisions by
  // `bit_count` below defined.
  if (filter.bit_count == 0 || filter.bit_count % 8 != 0 || filter.bit_count / 8 != bits.size())
    return fail("the annotations filter's " + std::to_string(filter.bit_count) + " bits don't match its " +
                std::to_string(bits.size()) + " bytes");
  if (filter.hash_count == 0 || filter.hash_count > kMostFilterHashes)
    return fail("the annotations filter's " + std::to_string(filter.hash_count) + " hashes aren't 1 to " +
                std::to_string(kMostFilterHashes));
  // A key not held gets a yes only if each of its tested bits happens to be set, hence the fill to
  // the power of the hash count: 176 of 800 bits with 2 hashes give 0.22 squared, 0.0484.
  const double fill = static_cast<double>(set_bits(bits)) / static_cast<double>(filter.bit_count);
  const double false_yes = std::pow(fill, static_cast<double>(filter.hash_count));
  if (false_yes > kMostFilterFalseYes)
    return fail("the annotations filter says yes to about " + whole_percent(false_yes) +
                "% of the VODs not in it");
  filter.bits.assign(bits.begin(), bits.end());
  return filter;
}

Result<AnnotationsFilter> read_filter_header(std::string_view bytes) {
  return read_filter_header(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool filter_may_contain(const AnnotationsFilter& filter, std::string_view key) {
  // A filter needn't come from `read_filter_header`: a default one would divide by zero below, and
  // one with too few bytes would be read past its end.
  if (filter.bit_count == 0 || filter.bits.size() * 8 < filter.bit_count) return false;
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(key.data(), key.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length < 16)
    return true;  // no digest: a filter may only say maybe
  const auto h1 = little_endian_at<std::uint64_t>(digest, 0);
  // With an even bit count, an odd step makes neighbouring positions differ, as one is odd and the
  // other even.
  const auto step = little_endian_at<std::uint64_t>(digest, 8) | 1;
  for (std::uint64_t index = 0; index < filter.hash_count; ++index) {
    const std::uint64_t position = (h1 + index * step) % filter.bit_count;  // unsigned: wraps mod 2^64
    if ((filter.bits[position / 8] >> (position % 8) & 1) == 0) return false;
  }
  return true;
}

}  // namespace wq
