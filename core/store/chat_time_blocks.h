#pragma once
// Each VOD's message times by row id, stored in blocks of 1,024 row ids
// (table chat_time_blocks): one row per VOD and block holding the
// (id, time) pairs of the VOD's messages in that block, so that the times
// of hundreds of thousands of messages found in the full-text index are
// read from a few hundred rows instead of one row each.
//
// The library's triggers keep the stored form exact: any insert, delete or
// change of a message's id, VOD or time empties (NULL) the pairs of its
// block in the same statement, making the block's row if it has none, as
// does a message that a REPLACE removes, and deleting a VOD deletes its
// blocks. An emptied block is read from the
// messages themselves until a writer makes it again with
// refresh_chat_time_blocks, which the chat writers call after their writes,
// and which alone deletes a block, one left without messages. So a block
// with pairs is always what the messages hold, and a block without a row
// holds none of the VOD's messages. The block size is part of the library
// format: its triggers compute blocks as id >> 10.
//
// A block's pairs: per message, ascending by id, two bytes of the id's
// offset in the block and the eight bytes of the time's IEEE 754 double,
// both little-endian.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/store/sqlite.h"

namespace wq {

inline constexpr int CHAT_TIME_BLOCK_BITS = 10;
inline constexpr int64_t CHAT_TIME_BLOCK_IDS = int64_t{1} << CHAT_TIME_BLOCK_BITS;

// The block a row id falls into (rounded down, negative ids too).
constexpr int64_t chat_time_block_of(int64_t id) {
  return id >> CHAT_TIME_BLOCK_BITS;
}

// The times of one VOD's messages in one block, by the id's offset.
struct ChatTimeBlock {
  int64_t block = 0;
  std::bitset<CHAT_TIME_BLOCK_IDS> present;
  std::array<double, CHAT_TIME_BLOCK_IDS> times{};

  // The time of the message with this id when it is the VOD's; the id must
  // fall into the block.
  std::optional<double> time_of(int64_t id) const {
    const auto offset = static_cast<size_t>(id - (block << CHAT_TIME_BLOCK_BITS));
    if (!present[offset]) return std::nullopt;
    return times[offset];
  }
};

// The stored pairs of (id, time) rows of one block, ascending by id.
std::string chat_time_pairs(int64_t block, const std::vector<std::pair<int64_t, double>>& rows);
// Reads stored pairs into `into` (whose block is set); false when they are
// not pairs of that form, ascending.
bool read_chat_time_pairs(std::span<const unsigned char> pairs, ChatTimeBlock& into);

// The VOD's message times in the block: none without the block's row; from
// the stored pairs; or from the messages when the block is emptied or its
// pairs don't read.
Result<void> read_chat_time_block(sql::Connection& conn, int64_t vod_id, int64_t block, ChatTimeBlock& into);

// Hands the times of all the VOD's messages to `times`, a block's at a time
// (ascending by id within a block, the blocks in no order), each block read
// as read_chat_time_block reads it.
Result<void> read_vod_chat_times(sql::Connection& conn, int64_t vod_id,
                                 const std::function<void(std::span<const double>)>& times);

// Makes every emptied block again from the messages (deleting the blocks
// left without any); no transaction of its own.
Result<void> refresh_chat_time_blocks(sql::Connection& conn);

}  // namespace wq
