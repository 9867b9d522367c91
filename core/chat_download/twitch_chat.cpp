#include "core/chat_download/twitch_chat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "core/net/json_request.h"

namespace wq {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

double twitch_slice_boundary(double origin, double length, std::uint64_t count, std::uint64_t k) {
  const double n = static_cast<double>(count);
  double share = static_cast<double>(k) * length / n;
  if (!std::isfinite(share)) share = length / n * static_cast<double>(k);
  return origin + std::floor(share);
}

Result<void> fetch_twitch_chat(const TwitchChatSource& source, const TwitchSlice& slice,
                               std::atomic<bool>& cancel, Sender<SliceBatch> batches) {
  if (slice.resume == kTwitchSliceComplete) return {};
  const double origin = slice.origin;
  const bool last = slice.index + 1 >= slice.count;
  auto boundary = [&](std::uint64_t k) {
    return twitch_slice_boundary(origin, *slice.length, slice.count, k);
  };
  const double start = slice.length ? boundary(slice.index) : origin;
  const double end =
      last ? slice.end.value_or(kInfinity) : (slice.length ? boundary(slice.index + 1) : origin);
  const double limit = slice.length ? origin + *slice.length : kInfinity;

  std::int64_t offset = cut_to_int64(slice.resume);
  // The ids taken so far, to drop repeats, kept for the whole slice: a page
  // may repeat a comment from before the offset it was asked for. A slice
  // that resumes has sent every comment before its offset already (a batch
  // holds only those no later page can precede), so those are repeats too,
  // whose ids went with the run that stopped.
  std::unordered_set<std::string> seen;
  const std::int64_t sent_before = offset;
  std::vector<TwitchComment> pending;

  auto send = [&](std::vector<TwitchComment>& comments, double resume, double progress) {
    SliceBatch batch{{}, slice.index, resume, progress};
    batch.messages.reserve(comments.size());
    for (TwitchComment& comment : comments) batch.messages.push_back(std::move(comment.message));
    batches.send(std::move(batch));  // a closed channel is no reason to stop
  };

  while (true) {
    auto page = retry_transient(cancel, [&]() -> Result<TwitchPage> {
      auto answer = source.request(twitch_comments_body(source.video_id, offset), cancel);
      if (!answer) return fail(std::move(answer.error()));
      return read_twitch_page(*answer, source.reading);
    });
    if (!page) {
      cancel = true;
      return fail(std::move(page.error()));
    }
    const auto step_past = [](std::int64_t value) {
      return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
    };
    std::int64_t next = step_past(offset);
    double reached = static_cast<double>(offset);
    if (!page->comments.empty()) {
      const std::int64_t latest = cut_to_int64(page->comments.back().offset);
      next = latest > offset ? latest : step_past(offset);
      reached = static_cast<double>(latest);
    }
    for (TwitchComment& comment : page->comments) {
      // A comment past the VOD's known length is one no moment of it plays.
      if (comment.offset < start || comment.offset >= end || comment.offset > limit) continue;
      if (cut_to_int64(comment.offset) < sent_before || !seen.insert(comment.id).second) continue;
      comment.message.time = comment.offset - origin;
      pending.push_back(std::move(comment));
    }
    double progress = slice.length ? (reached - start) / (std::min(end, limit) - start) : 0;
    progress = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    const bool ended = page->comments.empty() || !page->has_next || next == offset;
    offset = next;
    if (ended || static_cast<double>(offset) >= end || static_cast<double>(offset) > limit) break;

    // Settled: no later page can hold a comment before the next offset.
    std::vector<TwitchComment> settled, unsettled;
    for (TwitchComment& comment : pending)
      (cut_to_int64(comment.offset) < offset ? settled : unsettled).push_back(std::move(comment));
    pending = std::move(unsettled);
    send(settled, static_cast<double>(offset), progress);
  }
  send(pending, kTwitchSliceComplete, 1);
  return {};
}

}  // namespace wq
