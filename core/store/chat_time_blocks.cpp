/*
 * Packs message times into the blocks' byte form and reads them back, falling back to the chat
 * table when a block's bytes are absent or malformed. read_chat_time_block fills one block for
 * lookups by id, while read_vod_chat_times streams a VOD's times and uses it for the blocks it
 * could not decode. refresh_chat_time_blocks is the writing side: it finds the emptied rows and
 * packs them again from the same query that the fallback uses. All of them run on the caller's
 * connection with cached statements, which are reset once their rows are read.
 */
#include "core/store/chat_time_blocks.h"

#include <sqlite3.h>

#include <bit>
#include <cstring>

#include "core/store/row_reader.h"

namespace wq {

namespace {

// Two bytes of offset and eight of time; a stored size that is no multiple of this is refused.
constexpr size_t PAIR_BYTES = 10;

// The time of the pair at `pair`: its eight bytes after the offset, an IEEE
// 754 double in little-endian order.
double pair_time(const unsigned char* pair) {
  // Copied rather than cast, because the double starts two bytes into a pair and is not aligned.
  uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, pair + 2, sizeof bits);
  } else {
    for (int i = 0; i < 8; ++i) bits |= uint64_t{pair[2 + i]} << (8 * i);
  }
  return std::bit_cast<double>(bits);
}

// Block 3 starts at id 3072. Block -1 starts at -1024, so id -1 has offset 1023 there and offsets
// are never negative.
int64_t first_id_of(int64_t block) {
  return block * CHAT_TIME_BLOCK_IDS;
}

// The VOD's messages of the block, ascending by id; nothing when a time is
// not a number (never written by the program).
Result<std::optional<std::vector<std::pair<int64_t, double>>>> block_rows(sql::Connection& conn,
                                                                          int64_t vod_id, int64_t block) {
  auto rows =
      conn.prepare_cached("SELECT id, time FROM chat WHERE id BETWEEN ?1 AND ?2 AND vod_id = ?3 ORDER BY id");
  if (!rows) return fail(std::move(rows.error()));
  // BETWEEN includes both ends, hence the - 1: block 3 covers 3072 to 4095.
  WQ_CHECK(rows->bind_all(first_id_of(block), first_id_of(block) + CHAT_TIME_BLOCK_IDS - 1, vod_id));
  std::vector<std::pair<int64_t, double>> read;
  const RowReader row(*rows);
  bool numbers = true;
  while (true) {
    WQ_TRY(const bool more, rows->step());
    if (!more) break;
    const auto time = row.number(1);
    // One bad time voids the whole block, since leaving out just that message would pass for a
    // complete answer.
    if (!time) numbers = false;
    if (numbers) read.emplace_back(rows->column_int64(0), *time);
  }
  rows->reset();
  if (!numbers) return std::nullopt;
  return read;
}

}  // namespace

// Id 3077 in block 3 has offset 5 and is stored as the bytes 5, 0 and then its time. The rows must
// belong to the block and ascend by id, as block_rows returns them; neither is checked here, and
// the reader refuses pairs out of order.
std::string chat_time_pairs(int64_t block, const std::vector<std::pair<int64_t, double>>& rows) {
  std::string pairs(rows.size() * PAIR_BYTES, '\0');
  char* at = pairs.data();
  for (const auto& [id, time] : rows) {
    const auto offset = static_cast<uint16_t>(id - first_id_of(block));
    const auto bits = std::bit_cast<uint64_t>(time);
    at[0] = static_cast<char>(offset & 0xff);
    at[1] = static_cast<char>(offset >> 8);
    for (int i = 0; i < 8; ++i) at[2 + i] = static_cast<char>(bits >> (8 * i) & 0xff);
    at += PAIR_BYTES;
  }
  return pairs;
}

// On false, `into` may hold the pairs read before the bad one, so a caller must clear `present`
// before using it again.
bool read_chat_time_pairs(std::span<const unsigned char> pairs, ChatTimeBlock& into) {
  into.present.reset();
  if (pairs.size() % PAIR_BYTES != 0) return false;
  int64_t last = -1;
  for (size_t at = 0; at < pairs.size(); at += PAIR_BYTES) {
    // Low byte first: the bytes 1 and 2 give 1 + 2 * 256 = 513.
    const int64_t offset = pairs[at] | pairs[at + 1] << 8;
    // Starting from -1 lets offset 0 through, and <= refuses duplicates as well as a step back.
    // The upper bound also keeps the index within the 1,024 entries.
    if (offset <= last || offset >= CHAT_TIME_BLOCK_IDS) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t{pairs[at + 2 + i]} << (8 * i);
    into.present.set(static_cast<size_t>(offset));
    into.times[static_cast<size_t>(offset)] = std::bit_cast<double>(bits);
    last = offset;
  }
  return true;
}

Result<void> read_chat_time_block(sql::Connection& conn, int64_t vod_id, int64_t block, ChatTimeBlock& into) {
  into.block = block;
  auto stored = conn.prepare_cached("SELECT pairs FROM chat_time_blocks WHERE vod_id = ?1 AND block = ?2");
  if (!stored) return fail(std::move(stored.error()));
  WQ_CHECK(stored->bind_all(vod_id, block));
  WQ_TRY(const bool found, stored->step());
  if (!found) {
    stored->reset();
    // Clearing the bits is enough: `times` may keep values of an earlier block, which count only
    // where `present` is set.
    into.present.reset();
    return {};
  }
  // Read where SQLite holds it, without a copy of its own.
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stored->handle(), 0));
  const auto size = static_cast<size_t>(sqlite3_column_bytes(stored->handle(), 0));
  // SQLite gives a null pointer for NULL and for a blob of no bytes, so both are read from the
  // messages.
  const bool made = bytes && read_chat_time_pairs({bytes, size}, into);
  // The blob's memory belongs to the statement, so the reset has to wait until the pairs are
  // decoded.
  stored->reset();
  if (made) return {};
  // Drops what a failed decode may have set before the messages fill the block.
  into.present.reset();
  WQ_TRY(const auto rows, block_rows(conn, vod_id, block));
  if (!rows) return fail(Error("a chat message's time is not a number"));
  for (const auto& [id, time] : *rows) {
    const auto offset = static_cast<size_t>(id - first_id_of(block));
    into.present.set(offset);
    into.times[offset] = time;
  }
  return {};
}

// Works in two passes: blocks that decode are handed over during the scan, the others are noted
// and read after it. An error in the second pass therefore comes after `times` has already
// received part of the VOD.
Result<void> read_vod_chat_times(sql::Connection& conn, int64_t vod_id,
                                 const std::function<void(std::span<const double>)>& times) {
  auto stored = conn.prepare_cached("SELECT block, pairs FROM chat_time_blocks WHERE vod_id = ?1");
  if (!stored) return fail(std::move(stored.error()));
  WQ_CHECK(stored->bind_all(vod_id));
  std::vector<double> read;
  // No block holds more than this many times, so the buffer is allocated once and reused.
  read.reserve(CHAT_TIME_BLOCK_IDS);
  std::vector<int64_t> unread;
  for (;;) {
    WQ_TRY(const bool found, stored->step());
    if (!found) break;
    // Read where SQLite holds it, as read_chat_time_pairs checks it.
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stored->handle(), 1));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(stored->handle(), 1));
    // The whole block is checked before anything is handed over; otherwise a block that fails
    // midway would have its first times counted again from the messages.
    bool made = bytes != nullptr && size % PAIR_BYTES == 0;
    int64_t last = -1;
    for (size_t at = 0; made && at < size; at += PAIR_BYTES) {
      const int64_t offset = bytes[at] | bytes[at + 1] << 8;
      made = offset > last && offset < CHAT_TIME_BLOCK_IDS;
      last = offset;
    }
    read.resize(made ? size / PAIR_BYTES : 0);
    for (size_t k = 0; k < read.size(); ++k) read[k] = pair_time(bytes + k * PAIR_BYTES);
    if (made)
      times(read);
    else
      unread.push_back(stored->column_int64(0));
  }
  stored->reset();
  // Emptied blocks, and pairs of another form, from the messages.
  ChatTimeBlock block;
  for (const int64_t number : unread) {
    WQ_CHECK(read_chat_time_block(conn, vod_id, number, block));
    read.clear();
    for (size_t offset = 0; offset < CHAT_TIME_BLOCK_IDS; ++offset)
      if (block.present[offset]) read.push_back(block.times[offset]);
    // The span is empty when an emptied block has no messages left, so `times` has to accept that.
    times(read);
  }
  return {};
}

Result<void> refresh_chat_time_blocks(sql::Connection& conn) {
  // Collected in full before any change, because the updates and deletes below alter the very
  // table this query scans.
  std::vector<std::pair<int64_t, int64_t>> emptied;
  {
    auto stale = conn.prepare_cached("SELECT vod_id, block FROM chat_time_blocks WHERE pairs IS NULL");
    if (!stale) return fail(std::move(stale.error()));
    WQ_TRY(emptied, collect_rows(*stale, [](const RowReader& read) -> Result<std::pair<int64_t, int64_t>> {
             WQ_TRY(const int64_t vod_id, read.int64(0));
             WQ_TRY(const int64_t block, read.int64(1));
             return std::pair(vod_id, block);
           }));
  }
  for (const auto& [vod_id, block] : emptied) {
    // A time that is no number leaves the block to be read from the
    // messages, whose reader then says so.
    WQ_TRY(const auto rows, block_rows(conn, vod_id, block));
    if (!rows) continue;
    if (rows->empty()) {
      WQ_CHECK(conn.run("DELETE FROM chat_time_blocks WHERE vod_id = ?1 AND block = ?2", vod_id, block));
      continue;
    }
    const std::string pairs = chat_time_pairs(block, *rows);
    auto update =
        conn.prepare_cached("UPDATE chat_time_blocks SET pairs = ?3 WHERE vod_id = ?1 AND block = ?2");
    if (!update) return fail(std::move(update.error()));
    WQ_CHECK(update->bind_all(vod_id, block));
    // `pairs` lives until the end of this round, past the run that reads it.
    WQ_CHECK(update->bind_blob(3, pairs.data(), pairs.size()));
    WQ_CHECK(update->run());
  }
  return {};
}

}  // namespace wq
