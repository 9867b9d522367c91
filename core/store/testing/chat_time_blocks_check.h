#pragma once
// The chat's time blocks as stored beside the messages they stand for, for
// tests to compare after writes. Link wrenquill_core_testing.

#include <string>
#include <vector>

#include "core/store/sqlite.h"

namespace wq::testing {

struct ChatTimeBlocksState {
  // "vod block id time" of every readable block's pairs, by VOD and id.
  std::vector<std::string> stored;
  // The same of the messages in the blocks stored with readable pairs.
  std::vector<std::string> messages;
  // "vod block" of the blocks emptied by a write and not made again.
  std::vector<std::string> emptied;
  // "vod block" of the blocks whose pairs don't read.
  std::vector<std::string> unreadable;
  // "vod block" of the messages' blocks that have no readable pairs.
  std::vector<std::string> unstored;
  // "vod block id time" of all messages, and as read_chat_time_block reads
  // each of their blocks.
  std::vector<std::string> all_messages;
  std::vector<std::string> read_back;
};

// Fails the test on a read that fails.
ChatTimeBlocksState chat_time_blocks_state(sql::Connection& conn);

}  // namespace wq::testing
