#include "core/chat/chat_views.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "core/store/chat_time_blocks.h"
#include "core/store/row_reader.h"

namespace wq {

namespace {

// Blocks of message times read with the connection locked once: about
// 260,000 row ids' worth, a few milliseconds.
constexpr size_t BLOCKS_PER_STEP = 256;

Result<std::vector<std::vector<ChatHit>>> match_in_steps(
    const LockedRead& locked, int64_t vod_id, const std::vector<std::vector<std::string>>& groups) {
  std::vector<std::vector<ChatHit>> matches(groups.size());
  std::vector<std::string> texts;
  texts.reserve(groups.size());
  for (const auto& terms : groups) texts.push_back(chat_match_text(terms));
  if (std::all_of(texts.begin(), texts.end(), [](const std::string& text) { return text.empty(); }))
    return matches;

  std::pair<int64_t, int64_t> range;
  WQ_CHECK(locked([&](LibraryDb& db) -> Result<void> {
    WQ_TRY(range, vod_rowid_range(db, "chat", vod_id));
    return {};
  }));

  // Each group's ids from the index within the VOD's row ids, ascending; the
  // index holds other VODs' messages in that span too, which the VOD's time
  // blocks leave out.
  std::vector<std::vector<int64_t>> ids(groups.size());
  std::vector<int64_t> blocks;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (texts[g].empty() || range.second < range.first) continue;
    WQ_CHECK(locked([&](LibraryDb& db) -> Result<void> {
      auto matching = db.conn.prepare_cached(
          "SELECT rowid FROM chat_fts WHERE chat_fts MATCH ?1 AND rowid BETWEEN ?2 AND ?3");
      if (!matching) return fail(std::move(matching.error()));
      WQ_CHECK(matching->bind_all(texts[g], range.first, range.second));
      // Row ids are whole numbers: read without a reader's checks, which
      // cost a tenth of the read at hundreds of thousands of matches.
      for (;;) {
        WQ_TRY(const bool row, matching->step());
        if (!row) break;
        ids[g].push_back(matching->column_int64(0));
      }
      matching->reset();
      return {};
    }));
    if (!std::is_sorted(ids[g].begin(), ids[g].end())) std::sort(ids[g].begin(), ids[g].end());
    for (const int64_t id : ids[g])
      if (blocks.empty() || blocks.back() != chat_time_block_of(id)) blocks.push_back(chat_time_block_of(id));
    matches[g].reserve(ids[g].size());
  }
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());

  // The ids' times from the blocks they fall into, block by block in steps.
  std::vector<size_t> next(groups.size(), 0);
  ChatTimeBlock times;
  for (size_t first = 0; first < blocks.size(); first += BLOCKS_PER_STEP) {
    WQ_CHECK(locked([&](LibraryDb& db) -> Result<void> {
      for (size_t b = first; b < std::min(blocks.size(), first + BLOCKS_PER_STEP); ++b) {
        WQ_CHECK(read_chat_time_block(db.conn, vod_id, blocks[b], times));
        for (size_t g = 0; g < groups.size(); ++g)
          for (; next[g] < ids[g].size() && chat_time_block_of(ids[g][next[g]]) == blocks[b]; ++next[g])
            if (const auto time = times.time_of(ids[g][next[g]]))
              matches[g].push_back({ids[g][next[g]], *time});
      }
      return {};
    }));
  }
  for (std::vector<ChatHit>& hits : matches) {
    const auto by_time = [](const ChatHit& a, const ChatHit& b) {
      return std::pair(a.time, a.id) < std::pair(b.time, b.id);
    };
    if (!std::is_sorted(hits.begin(), hits.end(), by_time)) std::sort(hits.begin(), hits.end(), by_time);
  }
  return matches;
}

// All the steps on one connection in one read transaction, so they read
// one moment even while another connection commits in between.
Result<std::vector<std::vector<ChatHit>>> match_at_one_moment(
    LibraryDb& db, int64_t vod_id, const std::vector<std::vector<std::string>>& groups) {
  const LockedRead same = [&](const std::function<Result<void>(LibraryDb&)>& step) { return step(db); };
  if (db.conn.in_transaction()) return match_in_steps(same, vod_id, groups);
  WQ_CHECK(db.conn.execute("BEGIN"));
  auto matches = match_in_steps(same, vod_id, groups);
  if (auto ended = db.conn.execute("COMMIT"); !ended && matches) return fail(std::move(ended.error()));
  return matches;
}

}  // namespace

Result<std::vector<std::vector<ChatHit>>> match_chat_term_groups(
    const LockedRead& locked, int64_t vod_id, const std::vector<std::vector<std::string>>& groups) {
  // The groups' ids and the time blocks that tell their times must be of one
  // moment: a chat replaced in between gets the same row ids back for other
  // words. So every step notes whether another connection committed since
  // the first began; if one did, the read is made again in one step, with
  // the lock held throughout (rare: only a write while the read runs).
  std::optional<int64_t> first_version;
  bool written = false;
  const auto version_of = [](LibraryDb& db) -> Result<int64_t> {
    WQ_TRY(const auto version, db.conn.query_int64("PRAGMA data_version"));
    return version.value_or(0);
  };
  const LockedRead watched = [&](const std::function<Result<void>(LibraryDb&)>& step) {
    return locked([&](LibraryDb& db) -> Result<void> {
      WQ_TRY(const int64_t before, version_of(db));
      if (!first_version) first_version = before;
      WQ_CHECK(step(db));
      WQ_TRY(const int64_t after, version_of(db));
      written = written || before != *first_version || after != *first_version;
      return {};
    });
  };
  WQ_TRY(auto matches, match_in_steps(watched, vod_id, groups));
  if (!written) return matches;
  WQ_CHECK(locked([&](LibraryDb& db) -> Result<void> {
    WQ_TRY(matches, match_at_one_moment(db, vod_id, groups));
    return {};
  }));
  return matches;
}

Result<std::vector<std::vector<ChatHit>>> match_chat_term_groups(
    LibraryDb& db, int64_t vod_id, const std::vector<std::vector<std::string>>& groups) {
  return match_at_one_moment(db, vod_id, groups);
}

Result<ChatOverview> read_chat_overview(LibraryDb& db, int64_t vod_id, double duration, uint64_t bins,
                                        bool with_events) {
  ChatOverview overview;
  WQ_TRY(const auto count,
         db.conn.query_int64("SELECT sum(messages) FROM chat_seconds WHERE vod_id = ?1", vod_id));
  overview.count = static_cast<uint32_t>(count.value_or(0));

  const uint64_t n = std::min(bins, MAX_CHAT_HISTOGRAM_BINS);
  overview.histogram.assign(n, 0);
  if (n > 0 && duration > 0) {
    // The bin SQLite's CAST(time * n / duration AS INTEGER) gives: it
    // multiplies before it divides and cuts toward zero, and times before the
    // start land in bin 0, those at or after the end in the last.
    const auto bins_real = static_cast<double>(n);
    const int64_t last = static_cast<int64_t>(n) - 1;
    const auto bin_of = [&](double time) {
      return static_cast<size_t>(
          std::clamp<int64_t>(sqlite_integer_of(time * bins_real / duration), 0, last));
    };
    WQ_CHECK(count_chat_into_bins(db, vod_id, bin_of, overview.histogram));
  }

  if (with_events) {
    WQ_TRY(overview.events, list_chat_events(db, vod_id));
  }
  return overview;
}

namespace {

// The emotes read from the messages themselves: every row with an emote part
// holds the word emote in quotes in its parts text; the rows come in
// whatever order the database gives, and the first address met for a name
// stays.
Result<std::vector<std::pair<std::string, std::string>>> read_chat_emotes_from_messages(LibraryDb& db,
                                                                                        int64_t vod_id) {
  auto statement =
      db.conn.prepare_cached(R"(SELECT parts FROM chat WHERE vod_id = ?1 AND parts LIKE '%"emote"%')");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  // std::string compares bytes, so capitals come before small letters.
  std::map<std::string, std::string> first_url;
  WQ_TRY(const auto rows, collect_rows(*statement, [](const RowReader& read) { return read.text(0); }));
  for (const std::string& text : rows) {
    WQ_TRY(const auto parts, chat_parts_from_json(text));
    for (const ChatPart& part : parts)
      if (part.type == ChatPart::Type::emote) first_url.try_emplace(part.name, part.url);
  }
  return std::vector<std::pair<std::string, std::string>>(first_url.begin(), first_url.end());
}

}  // namespace

Result<std::vector<std::pair<std::string, std::string>>> list_chat_emotes(LibraryDb& db, int64_t vod_id) {
  // The emotes the writes counted, sorted by the bytes of the name, then of
  // the address. A name used with two addresses answers the one met first in
  // the messages, and a message whose parts don't read fails the list: both
  // are left to the messages themselves.
  WQ_TRY(const auto unread,
         db.conn.query_int64("SELECT messages FROM chat_unread_emotes WHERE vod_id = ?1", vod_id));
  if (unread.value_or(0) > 0) return read_chat_emotes_from_messages(db, vod_id);
  auto statement = db.conn.prepare_cached(
      "SELECT name, url FROM chat_emotes WHERE vod_id = ?1 AND messages > 0 ORDER BY name, url");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  WQ_TRY(auto emotes,
         collect_rows(*statement, [](const RowReader& read) -> Result<std::pair<std::string, std::string>> {
           WQ_TRY(std::string name, read.text(0));
           WQ_TRY(std::string url, read.text(1));
           return std::pair(std::move(name), std::move(url));
         }));
  for (size_t i = 1; i < emotes.size(); ++i)
    if (emotes[i].first == emotes[i - 1].first) return read_chat_emotes_from_messages(db, vod_id);
  return emotes;
}

nlohmann::ordered_json chat_line_json(const ChatLine& line) {
  nlohmann::ordered_json parts = nlohmann::ordered_json::array();
  for (const ChatPart& part : line.parts) {
    if (part.type == ChatPart::Type::text)
      parts.push_back({{"type", "text"}, {"text", part.text}});
    else
      parts.push_back({{"type", "emote"}, {"name", part.name}, {"url", part.url}});
  }
  nlohmann::ordered_json json = {
      {"id", line.id},
      {"time", line.time},
      {"author", line.author},
      {"color", line.color ? nlohmann::ordered_json(*line.color) : nlohmann::ordered_json()},
      {"parts", std::move(parts)},
      {"kind", chat_kind_name(line.kind)},
      {"amount", line.amount ? nlohmann::ordered_json(*line.amount) : nlohmann::ordered_json()},
  };
  if (line.platform) json["platform"] = *line.platform;
  return json;
}

namespace {

nlohmann::ordered_json chat_lines_json(const std::vector<ChatLine>& lines) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const ChatLine& line : lines) json.push_back(chat_line_json(line));
  return json;
}

}  // namespace

nlohmann::ordered_json chat_windows_json(const std::vector<ChatWindow>& windows) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const ChatWindow& window : windows)
    json.push_back({{"messages", chat_lines_json(window.messages)}, {"total", window.total}});
  return json;
}

nlohmann::ordered_json chat_overview_json(const ChatOverview& overview) {
  return {
      {"count", overview.count},
      {"histogram", overview.histogram},
      {"events", overview.events ? chat_lines_json(*overview.events) : nlohmann::ordered_json()},
  };
}

std::string chat_matches_json_text(const std::vector<std::vector<ChatHit>>& groups) {
  size_t hits = 0;
  for (const std::vector<ChatHit>& group : groups) hits += group.size();
  std::string text;
  // "[id,time]," is rarely longer than this: ids of seven digits, times in
  // seconds with a few decimals.
  text.reserve(2 + groups.size() * 3 + hits * 24);
  text += '[';
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g) text += ',';
    text += '[';
    bool first = true;
    for (const ChatHit& hit : groups[g]) {
      char pair[96];
      char* end = pair;
      if (!first) *end++ = ',';
      first = false;
      *end++ = '[';
      end = std::to_chars(end, pair + sizeof pair, hit.id).ptr;
      *end++ = ',';
      if (std::isfinite(hit.time)) {
        // The library's own shortest digits and their layout (0.0001 stays
        // "0.0001", 1e16 is "1e+16"), so the text is the one its dump gives.
        end = nlohmann::detail::to_chars(end, pair + sizeof pair - 1, hit.time);
      } else {
        end = std::copy_n("null", 4, end);
      }
      *end++ = ']';
      text.append(pair, end);
    }
    text += ']';
  }
  text += ']';
  return text;
}

nlohmann::ordered_json chat_emotes_json(const std::vector<std::pair<std::string, std::string>>& emotes) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const auto& [name, url] : emotes) json.push_back({name, url});
  return json;
}

}  // namespace wq
