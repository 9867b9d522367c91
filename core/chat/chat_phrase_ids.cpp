/*
 * Fits the generic versioned cache to phrase lists, keyed by VOD id and phrase together.
 */
#include "core/chat/chat_phrase_ids.h"

#include <utility>

namespace wq {

ChatPhraseIds::Phrase ChatPhraseIds::find(int64_t vod_id, const std::string& phrase, int64_t version) {
  return kept_.find({vod_id, phrase}, version).value_or(Phrase{});
}

void ChatPhraseIds::keep(int64_t vod_id, const std::string& phrase, int64_t version, Phrase lists) {
  // Both lists are dereferenced below, and find gives null lists to mean a miss.
  if (!lists.ids || !lists.hits) return;
  const size_t bytes = lists.ids->size() * sizeof(int64_t) + lists.hits->size() * sizeof(ChatHit);
  kept_.keep({vod_id, phrase}, version, std::move(lists), bytes);
}

}  // namespace wq
