/*
 * Turns the stored chat time blocks and the chat messages into lines of the same form, so that a
 * test can compare them as lists. The blocks are read first, because the set of readable ones
 * decides where each message is listed. Last, each block that holds a message is read again
 * through read_chat_time_block.
 */
#include "core/store/testing/chat_time_blocks_check.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "core/base/number_text.h"
#include "core/store/chat_time_blocks.h"

namespace wq::testing {

namespace {

std::string block_text(int64_t vod_id, int64_t block) {
  return std::to_string(vod_id) + " " + std::to_string(block);
}

std::string time_text(int64_t vod_id, int64_t id, double time) {
  return block_text(vod_id, chat_time_block_of(id)) + " " + std::to_string(id) + " " + shortest_decimal(time);
}

// Tries each id the block can cover and skips those without a time. Block 1, for example, starts
// at id CHAT_TIME_BLOCK_IDS. `times.block` must be set, as the ids are worked out from it.
void add_block_times(std::vector<std::string>& into, int64_t vod_id, const ChatTimeBlock& times) {
  for (int64_t offset = 0; offset < CHAT_TIME_BLOCK_IDS; ++offset) {
    const int64_t id = times.block * CHAT_TIME_BLOCK_IDS + offset;
    if (const auto time = times.time_of(id)) into.push_back(time_text(vod_id, id, *time));
  }
}

}  // namespace

ChatTimeBlocksState chat_time_blocks_state(sql::Connection& conn) {
  ChatTimeBlocksState state;
  std::set<std::pair<int64_t, int64_t>> readable;
  auto blocks = conn.prepare("SELECT vod_id, block, pairs FROM chat_time_blocks ORDER BY vod_id, block");
  EXPECT_TRUE(blocks) << blocks.error().text();
  if (!blocks) return state;
  ChatTimeBlock times;
  while (blocks->step().value_or(false)) {
    const int64_t vod_id = blocks->column_int64(0);
    times.block = blocks->column_int64(1);
    // Checked before decoding, so that an emptied block isn't listed as unreadable.
    if (blocks->column_is_null(2)) {
      state.emptied.push_back(block_text(vod_id, times.block));
      continue;
    }
    const std::vector<unsigned char> pairs = blocks->column_blob(2);
    if (!read_chat_time_pairs(pairs, times)) {
      state.unreadable.push_back(block_text(vod_id, times.block));
      continue;
    }
    readable.emplace(vod_id, times.block);
    add_block_times(state.stored, vod_id, times);
  }

  std::set<std::pair<int64_t, int64_t>> message_blocks;
  auto messages = conn.prepare("SELECT vod_id, id, time FROM chat ORDER BY vod_id, id");
  EXPECT_TRUE(messages) << messages.error().text();
  if (!messages) return state;
  while (messages->step().value_or(false)) {
    const int64_t vod_id = messages->column_int64(0), id = messages->column_int64(1);
    const std::string text = time_text(vod_id, id, messages->column_double(2));
    state.all_messages.push_back(text);
    const std::pair block(vod_id, chat_time_block_of(id));
    // Three messages in one block without readable pairs give three lines in `all_messages`, none
    // in `messages` and one in `unstored`, because the block is entered in `message_blocks` after
    // its first message.
    if (readable.contains(block))
      state.messages.push_back(text);
    else if (!message_blocks.contains(block))
      state.unstored.push_back(block_text(block.first, block.second));
    message_blocks.insert(block);
  }
  // The set holds each block once, in the order of the message query, so `read_back` lines up with
  // `all_messages`.
  for (const auto& [vod_id, block] : message_blocks) {
    auto read = read_chat_time_block(conn, vod_id, block, times);
    EXPECT_TRUE(read) << read.error().text();
    add_block_times(state.read_back, vod_id, times);
  }
  return state;
}

}  // namespace wq::testing
