#pragma once
// What the full-text index and the time blocks gave one phrase of a VOD's
// chat, kept between asks of the layers' matches: when the page asks again
// after a layer gained or lost a word, the layer's other phrases are those
// read before, and reading a word most messages hold, and its times, is
// most of an ask. Kept with the version of the VOD's chat they were read
// at, which every write of its messages changes, so what is kept is exact.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/versioned_cache.h"
#include "core/chat/chat_rows.h"

namespace wq {

class ChatPhraseIds {
 public:
  struct Phrase {
    // The ids the index gave among the VOD's row ids (other VODs' too), ascending.
    std::shared_ptr<const std::vector<int64_t>> ids;
    // Those of the VOD's messages with their times, by id.
    std::shared_ptr<const std::vector<ChatHit>> hits;
  };
  // The most phrases kept, and the most bytes their lists hold in all.
  static constexpr size_t MOST_PHRASES = 128;
  static constexpr size_t MOST_BYTES = 48u << 20;

  // What is kept for the VOD's phrase at that version of its chat, if any
  // (null lists when nothing is).
  Phrase find(int64_t vod_id, const std::string& phrase, int64_t version);
  // Keeps a phrase's lists, in place of those of another version, letting
  // the longest unused go past the bounds; lists larger than all of them
  // are not kept.
  void keep(int64_t vod_id, const std::string& phrase, int64_t version, Phrase lists);

 private:
  VersionedCache<std::pair<int64_t, std::string>, Phrase> kept_{MOST_PHRASES, MOST_BYTES};
};

}  // namespace wq
