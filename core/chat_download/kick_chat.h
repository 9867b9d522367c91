#pragma once
// A Kick VOD's chat, one slice of it, from Kick's chat history endpoint,
// which pages backwards in time from a cursor (Unix microseconds): a slice
// starts at its end and walks towards its start, sending each page as a
// slice batch whose resume value is the next page's cursor (see
// kick_history.h for how a page's entries read).

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "core/base/channel.h"
#include "core/base/error.h"
#include "core/chat_download/kick_history.h"
#include "core/chat_download/slice_batch.h"
#include "core/net/http_agent.h"

namespace wq {

// What every slice of one VOD shares, read-only.
struct KickChatFacts {
  double start = 0;           // S: when the VOD began, Unix seconds
  double duration = 0;        // D, seconds
  std::uint64_t count = 1;    // slices
  std::uint64_t channel = 0;  // the chat's channel id (the VOD's creator on Kick)
  // The chat history endpoint's base ("https://kick.com/api") and the emote
  // image host ("https://files.kick.com").
  std::string api;
  std::string emote_host;
  HttpAgent* agent = &shared_agent();
};

// The slice's bounds [a, b) in Unix seconds.
std::pair<double, double> kick_slice_bounds(const KickChatFacts& facts, std::uint64_t index);

// The body of a slice worker's thread (see above); on failure it sets
// `cancel`, so the other slices stop, and answers the error. A complete
// slice (kKickSliceComplete) answers at once and sends nothing.
Result<void> fetch_kick_chat(const KickChatFacts& facts, std::uint64_t index, double resume,
                             std::atomic<bool>& cancel, Sender<SliceBatch> batches);

}  // namespace wq
