#include "core/chat/chat_phrase_ids.h"

#include <utility>

namespace wq {

ChatPhraseIds::Ids ChatPhraseIds::find(int64_t vod_id, const std::string& phrase, int64_t version) {
  std::lock_guard lock(mutex_);
  for (auto at = kept_.begin(); at != kept_.end(); ++at) {
    if (at->vod_id != vod_id || at->version != version || at->phrase != phrase) continue;
    kept_.splice(kept_.begin(), kept_, at);
    return kept_.front().ids;
  }
  return nullptr;
}

void ChatPhraseIds::keep(int64_t vod_id, const std::string& phrase, int64_t version, Ids ids) {
  if (!ids || ids->size() > MOST_IDS) return;
  std::lock_guard lock(mutex_);
  for (auto at = kept_.begin(); at != kept_.end();) {
    if (at->vod_id == vod_id && at->phrase == phrase) {
      ids_ -= at->ids->size();
      at = kept_.erase(at);
    } else {
      ++at;
    }
  }
  ids_ += ids->size();
  kept_.push_front({vod_id, phrase, version, std::move(ids)});
  while (kept_.size() > MOST_PHRASES || ids_ > MOST_IDS) {
    ids_ -= kept_.back().ids->size();
    kept_.pop_back();
  }
}

}  // namespace wq
