#include "core/chat/chat_views.h"

#include <algorithm>
#include <limits>
#include <map>

#include "core/store/row_reader.h"

namespace wq {

Result<std::vector<std::vector<ChatHit>>> match_chat_term_groups(
    LibraryDb& db, int64_t vod_id, const std::vector<std::vector<std::string>>& groups) {
  std::vector<std::vector<ChatHit>> matches;
  matches.reserve(groups.size());
  for (const std::vector<std::string>& terms : groups) {
    WQ_TRY(auto hits, search_vod_chat(db, vod_id, terms));
    matches.push_back(std::move(hits));
  }
  return matches;
}

Result<ChatOverview> read_chat_overview(LibraryDb& db, int64_t vod_id, double duration, uint64_t bins,
                                        bool with_events) {
  ChatOverview overview;
  WQ_TRY(const auto count, db.conn.query_int64("SELECT count(*) FROM chat WHERE vod_id = ?1", vod_id));
  overview.count = static_cast<uint32_t>(count.value_or(0));

  const uint64_t n = std::min(bins, MAX_CHAT_HISTOGRAM_BINS);
  overview.histogram.assign(n, 0);
  if (n > 0 && duration > 0) {
    // One row per occupied bin; the database multiplies before it divides and
    // cuts toward zero, so times before the start land in bin 0.
    auto statement = db.conn.prepare_cached(
        "SELECT CAST(time * ?2 / ?3 AS INTEGER) AS bin, count(*) FROM chat WHERE vod_id = ?1 GROUP BY bin");
    if (!statement) return fail(std::move(statement.error()));
    WQ_CHECK(statement->bind_all(vod_id, static_cast<double>(n), duration));
    auto bin_count = [](const RowReader& read) -> Result<std::pair<int64_t, int64_t>> {
      WQ_TRY(const int64_t bin, read.int64(0));
      WQ_TRY(const int64_t messages, read.int64(1));
      return std::pair(bin, messages);
    };
    WQ_TRY(const auto rows, collect_rows(*statement, bin_count));
    const int64_t last = static_cast<int64_t>(n) - 1;
    for (const auto& [bin, messages] : rows)
      overview.histogram[static_cast<size_t>(std::clamp<int64_t>(bin, 0, last))] +=
          static_cast<uint32_t>(messages);
  }

  if (with_events) {
    WQ_TRY(overview.events, list_chat_events(db, vod_id));
  }
  return overview;
}

Result<std::vector<std::pair<std::string, std::string>>> list_chat_emotes(LibraryDb& db, int64_t vod_id) {
  // Every row with an emote part holds the word emote in quotes in its parts
  // text; the rows come in whatever order the database gives.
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

nlohmann::ordered_json chat_matches_json(const std::vector<std::vector<ChatHit>>& groups) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const std::vector<ChatHit>& hits : groups) {
    nlohmann::ordered_json group = nlohmann::ordered_json::array();
    for (const ChatHit& hit : hits) group.push_back({hit.id, hit.time});
    json.push_back(std::move(group));
  }
  return json;
}

nlohmann::ordered_json chat_emotes_json(const std::vector<std::pair<std::string, std::string>>& emotes) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const auto& [name, url] : emotes) json.push_back({name, url});
  return json;
}

}  // namespace wq
