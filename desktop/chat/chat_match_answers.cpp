#include "desktop/chat/chat_match_answers.h"

#include <utility>

#include "core/store/library_db.h"

namespace wq {

std::vector<LockedRead> ChatMatchReaders::steps(const LockedRead& shared, const LibraryPaths& paths) {
  {
    std::lock_guard lock(opening_);
    if (!opened_) {
      opened_ = true;
      for (size_t k = 0; k < READERS; ++k) {
        auto reader = open_library_reader(paths);
        if (!reader) break;
        readers_.push_back(std::make_unique<Locked<LibraryDb>>(std::move(*reader)));
      }
    }
  }
  std::vector<LockedRead> steps = {shared};
  for (const auto& reader : readers_)
    steps.push_back([reader = reader.get()](const std::function<Result<void>(LibraryDb&)>& step) {
      std::lock_guard lock(reader->mutex);
      return step(reader->value);
    });
  return steps;
}

std::shared_ptr<const std::string> ChatMatchAnswers::find(int64_t vod_id, const ChatMatchTerms& terms,
                                                          int64_t version) {
  std::lock_guard lock(mutex_);
  for (auto at = kept_.begin(); at != kept_.end(); ++at) {
    if (at->vod_id != vod_id || at->version != version || at->terms != terms) continue;
    kept_.splice(kept_.begin(), kept_, at);
    return kept_.front().text;
  }
  return nullptr;
}

void ChatMatchAnswers::keep(int64_t vod_id, const ChatMatchTerms& terms, int64_t version,
                            std::shared_ptr<const std::string> text) {
  if (!text || text->size() > MOST_BYTES) return;
  std::lock_guard lock(mutex_);
  for (auto at = kept_.begin(); at != kept_.end();) {
    if (at->vod_id == vod_id && at->terms == terms) {
      bytes_ -= at->text->size();
      at = kept_.erase(at);
    } else {
      ++at;
    }
  }
  bytes_ += text->size();
  kept_.push_front({vod_id, terms, version, std::move(text)});
  while (kept_.size() > MOST_ANSWERS || bytes_ > MOST_BYTES) {
    bytes_ -= kept_.back().text->size();
    kept_.pop_back();
  }
}

}  // namespace wq
