#include "core/chat/chat_phrase_ids.h"

#include <utility>

namespace wq {

ChatPhraseIds::Phrase ChatPhraseIds::find(int64_t vod_id, const std::string& phrase, int64_t version) {
  std::lock_guard lock(mutex_);
  for (auto at = kept_.begin(); at != kept_.end(); ++at) {
    if (at->vod_id != vod_id || at->version != version || at->phrase != phrase) continue;
    kept_.splice(kept_.begin(), kept_, at);
    return kept_.front().lists;
  }
  return {};
}

void ChatPhraseIds::keep(int64_t vod_id, const std::string& phrase, int64_t version, Phrase lists) {
  if (!lists.ids || !lists.hits) return;
  const size_t bytes = lists.ids->size() * sizeof(int64_t) + lists.hits->size() * sizeof(ChatHit);
  if (bytes > MOST_BYTES) return;
  std::lock_guard lock(mutex_);
  for (auto at = kept_.begin(); at != kept_.end();) {
    if (at->vod_id == vod_id && at->phrase == phrase) {
      bytes_ -= at->bytes;
      at = kept_.erase(at);
    } else {
      ++at;
    }
  }
  bytes_ += bytes;
  kept_.push_front({vod_id, phrase, version, std::move(lists), bytes});
  while (kept_.size() > MOST_PHRASES || bytes_ > MOST_BYTES) {
    bytes_ -= kept_.back().bytes;
    kept_.pop_back();
  }
}

}  // namespace wq
