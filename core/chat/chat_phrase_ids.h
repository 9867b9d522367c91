#pragma once
// The ids the full-text index gave one phrase among a VOD's row ids, kept
// between asks of the layers' matches: when the page asks again after a
// layer gained or lost a word, the layer's other phrases are those read
// before, and reading a word most messages hold is most of an ask. Kept with
// the version of the VOD's chat they were read at, which every write of its
// messages changes, so kept ids are exact.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wq {

class ChatPhraseIds {
 public:
  using Ids = std::shared_ptr<const std::vector<int64_t>>;
  // The most phrases kept, and the most ids they hold in all (32 MiB).
  static constexpr size_t MOST_PHRASES = 128;
  static constexpr size_t MOST_IDS = 4u << 20;

  // The ids kept for the VOD's phrase at that version of its chat, if any.
  Ids find(int64_t vod_id, const std::string& phrase, int64_t version);
  // Keeps a phrase's ids, in place of those of another version, letting the
  // longest unused go past the bounds; a list larger than all of them is
  // not kept.
  void keep(int64_t vod_id, const std::string& phrase, int64_t version, Ids ids);

 private:
  struct Kept {
    int64_t vod_id;
    std::string phrase;
    int64_t version;
    Ids ids;
  };
  std::mutex mutex_;
  std::list<Kept> kept_;  // the most recently used first
  size_t ids_ = 0;
};

}  // namespace wq
