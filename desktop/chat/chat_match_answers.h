#pragma once
// The answers of `chat_matches` kept while the VOD's chat holds: the page
// asks for the same layers of the same VOD again and again (each view of it,
// each time the layers load), and a long VOD's answer costs a hundred
// milliseconds to read and write while its text is the same each time. An
// answer is kept with the version of the VOD's chat it was read at, which
// every write of the VOD's messages changes, so a kept answer is exact.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "core/chat/chat_views.h"

namespace wq {

class ChatMatchAnswers {
 public:
  // The most answers kept, and the most text they hold in all.
  static constexpr size_t MOST_ANSWERS = 16;
  static constexpr size_t MOST_BYTES = 32u << 20;

  // The answer kept for the VOD's terms at that version of its chat, if any.
  std::shared_ptr<const std::string> find(int64_t vod_id, const ChatMatchTerms& terms, int64_t version);
  // Keeps an answer, in place of the one of another version of the same
  // VOD's terms, letting the longest unused go past the bounds; one larger
  // than all of them is not kept.
  void keep(int64_t vod_id, const ChatMatchTerms& terms, int64_t version,
            std::shared_ptr<const std::string> text);

 private:
  struct Kept {
    int64_t vod_id;
    ChatMatchTerms terms;
    int64_t version;
    std::shared_ptr<const std::string> text;
  };
  std::mutex mutex_;
  std::list<Kept> kept_;  // the most recently used first
  size_t bytes_ = 0;
};

}  // namespace wq
