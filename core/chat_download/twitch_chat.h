#pragma once
// A Twitch video's chat, one slice of it: the comments Twitch keeps with a
// past broadcast, asked for page by page through its GraphQL endpoint by
// the offset into the video in whole seconds (see twitch_comments.h for how
// a page reads). A worker sends what it has settled as slice batches, each
// with the offset from which the slice can be resumed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/base/channel.h"
#include "core/base/error.h"
#include "core/chat_download/slice_batch.h"
#include "core/chat_download/twitch_comments.h"

namespace wq {

// Sends one GraphQL request body, with the cancel flag; the answer's
// document or `request_json`'s error.
using TwitchRequest =
    std::function<Result<nlohmann::json>(const nlohmann::json& body, const std::atomic<bool>&)>;

// What every worker of one video shares, read-only.
struct TwitchChatSource {
  std::string video_id;
  TwitchRequest request;
  TwitchCommentReading reading;
};

// One worker's slice of the video.
struct TwitchSlice {
  double origin = 0;             // where the VOD's chat begins on the video (its time base)
  std::optional<double> length;  // how much of the video the VOD covers
  std::uint64_t count = 1;       // slices of the video
  std::uint64_t index = 0;       // this slice
  std::optional<double> end;     // where the last slice ends
  double resume = 0;             // the offset to go on from; kTwitchSliceComplete when done
};

// Where slice k of n begins on the video: origin + floor(k × length / n),
// finite whatever the length.
double twitch_slice_boundary(double origin, double length, std::uint64_t count, std::uint64_t k);

// The body of a slice worker's thread: asks page after page (each asked
// again after transient failures), sends a batch per page with the offset of
// its next request and, when the slice is done, a last batch with
// kTwitchSliceComplete. On failure it sets `cancel`, so the other workers of
// the video stop, and answers the error. A complete slice answers at once
// and sends nothing. Only comments inside the slice are taken, and none past
// the VOD's end (origin + length) when the length is known.
Result<void> fetch_twitch_chat(const TwitchChatSource& source, const TwitchSlice& slice,
                               std::atomic<bool>& cancel, Sender<SliceBatch> batches);

}  // namespace wq
