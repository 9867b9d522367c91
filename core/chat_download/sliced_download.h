#pragma once
// The chat job's routines for Twitch and Kick VODs. Both services hand out
// chat page by page over the VOD's timeline, so both split the stretch into
// up to four slices of at least ten minutes, download them at once with one
// worker thread each, and store what arrives in batches together with each
// slice's resume position, so that a stopped or interrupted download goes on
// from there next time. Once the chat is all in, some event rows are
// corrected: Twitch's single gifts that an announcement covers, Kick's
// renewals the bot announced.
//
// Runs on the chat job's thread; every worker has ended before a routine
// returns.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/base/channel.h"
#include "core/chat/chat_store.h"
#include "core/chat_download/chat_download.h"
#include "core/chat_download/slice_batch.h"
#include "core/vods/vod_record.h"

namespace wq {

// Slices of a stretch: one without a length, else one per ten minutes,
// at least one and at most four.
std::uint64_t slice_count(std::optional<double> length);

// A slice worker: the slice's index and resume position, the shared cancel
// flag and the sending end of the batch channel.
using SliceWorker = std::function<Result<void>(std::uint64_t index, double resume, std::atomic<bool>& cancel,
                                               Sender<SliceBatch> batches)>;

// Runs one worker per position at once and stores their batches about once
// a second (or at once when 500 messages wait), each save with the latest
// positions; `positions` ends as the last positions received. The job's stop
// flag, a failed save or a failing worker stops them all. Answers the
// canceled error after a stop; otherwise the first error in slice order
// (the save's last) that isn't a cancel, else the last cancel; a worker that
// ends by an exception is "a chat fetch crashed".
Result<void> run_slices(ChatStore& store, const std::atomic<bool>& stop, const ChatProgress& report,
                        std::vector<double>& positions, const SliceWorker& worker);

// Demotes the single gifts that a gifter's announcement (" is gifting ")
// within 300 s before covers, up to the announced count.
Result<void> demote_announced_gifts(ChatStore& store);

ChatOutcome download_twitch_chat(const VodRecord& vod, ChatStore& store, std::atomic<bool>& stop,
                                 const ChatProgress& report, const ChatNetwork& network = {});
ChatOutcome download_kick_chat(const VodRecord& vod, ChatStore& store, std::atomic<bool>& stop,
                               const ChatProgress& report, const ChatNetwork& network = {});

// When a Kick VOD began, from the first "#EXT-X-PROGRAM-DATE-TIME:" line of
// its media playlist; none without one that reads.
std::optional<double> playlist_start_time(std::string_view playlist);
// When a Kick VOD whose id is a version 7 UUID was made: its first 48 bits
// in milliseconds; none for any other id.
std::optional<double> uuid7_start_time(std::string_view id);

}  // namespace wq
