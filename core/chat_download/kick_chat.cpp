/*
 * Walks one slice of a Kick VOD's chat from its late end to its early end, a page per round. Each
 * round reads the page's entries, keeps those inside the slice that weren't sent before, and sends
 * them with the cursor of the next page, so a stored batch is also a point to resume from. The
 * last batch carries the complete marker instead of a cursor.
 */
#include "core/chat_download/kick_chat.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/base/decimal.h"
#include "core/base/json_text.h"
#include "core/net/json_request.h"

namespace wq {

// A VOD from 1000 lasting 1200 s in 2 slices gives [1000, 1600) and [1600, 2200). Neighbours work
// out their shared border with the same expression, so no gap or overlap arises from rounding.
std::pair<double, double> kick_slice_bounds(const KickChatFacts& facts, std::uint64_t index) {
  const double n = static_cast<double>(facts.count);
  return {facts.start + facts.duration * static_cast<double>(index) / n,
          facts.start + facts.duration * static_cast<double>(index + 1) / n};
}

Result<void> fetch_kick_chat(const KickChatFacts& facts, std::uint64_t index, double resume,
                             std::atomic<bool>& cancel, Sender<SliceBatch> batches) {
  if (resume == kKickSliceComplete) return {};
  const auto [start, end] = kick_slice_bounds(facts, index);
  const bool last = index + 1 >= facts.count;
  const double vod_end = facts.start + facts.duration;
  std::int64_t cursor = cut_to_int64(resume);
  std::unordered_set<std::string> seen;
  // A slice that resumes has sent every entry at or after its cursor already
  // (each page's entries went out with the cursor of the page after it), so
  // an entry there is a repeat, whose id went with the run that stopped. A
  // fresh slice begins at its end, where its last entries are kept.
  const bool resumed = cursor < cut_to_int64(end * 1e6);
  const std::int64_t sent_from = cursor;

  while (true) {
    const std::string url =
        facts.api + "/v1/chat/" + std::to_string(facts.channel) + "/history?cursor=" + std::to_string(cursor);
    auto page = retry_transient(cancel, [&]() -> Result<nlohmann::json> {
      auto answer = request_json({url, std::nullopt, std::nullopt}, cancel, *facts.agent);
      if (!answer) return fail(std::move(answer.error()));
      if (!answer->is_object() || !answer->contains("data")) return fail("unreadable chat from Kick");
      return std::move(*answer);
    });
    if (!page) {
      cancel = true;
      return fail(std::move(page.error()));
    }
    const nlohmann::json& data = (*page)["data"];
    std::optional<std::int64_t> next;
    if (const auto text = json_string_at(data, "/cursor")) next = parse_int64(*text);

    // The earliest time this page is known to reach. A page without readable entries counts as
    // reaching its cursor.
    double reach = std::min(static_cast<double>(cursor) / 1e6, end);
    SliceBatch batch{{}, index, kKickSliceComplete, 1};
    if (const nlohmann::json* entries = json_at(data, "/messages"); entries && entries->is_array()) {
      for (const nlohmann::json& value : *entries) {
        auto entry = kick_entry(value, facts.start, facts.emote_host);
        if (!entry) continue;
        reach = std::min(reach, entry->sent);
        // Slices leave out their end, so the last one also takes what was sent up to and at the
        // VOD's very end.
        const bool inside = (entry->sent >= start && entry->sent < end) ||
                            (last && entry->sent >= end && entry->sent <= vod_end);
        // Rounded, since seconds held as a double can land just below the whole microsecond when
        // multiplied.
        const bool sent = resumed && std::round(entry->sent * 1e6) >= static_cast<double>(sent_from);
        if (inside && !sent && seen.insert(entry->id).second)
          batch.messages.push_back(std::move(entry->message));
      }
    }
    // Goes on only if the next cursor is strictly earlier, or the loop might never end, and only
    // while the page hasn't passed the slice's start.
    if (next && *next < cursor && reach >= start) {
      const double progress = (end - reach) / (end - start);
      batch.resume = static_cast<double>(*next);
      // An empty slice divides 0 by 0, which counts as no progress.
      batch.progress = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
      batches.send(std::move(batch));
      cursor = *next;
      continue;
    }
    batches.send(std::move(batch));
    return {};
  }
}

}  // namespace wq
