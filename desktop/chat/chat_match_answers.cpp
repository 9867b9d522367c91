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

ChatMatchAnswers::Layer ChatMatchAnswers::find_layer(int64_t vod_id, const std::vector<std::string>& phrases,
                                                     int64_t version) {
  std::lock_guard lock(mutex_);
  for (auto at = layers_.begin(); at != layers_.end(); ++at) {
    if (at->vod_id != vod_id || at->version != version || at->phrases != phrases) continue;
    layers_.splice(layers_.begin(), layers_, at);
    return layers_.front().layer;
  }
  return {};
}

void ChatMatchAnswers::keep_layer(int64_t vod_id, const std::vector<std::string>& phrases, int64_t version,
                                  Layer layer) {
  if (!layer.text || layer.text->size() > MOST_LAYER_BYTES) return;
  std::lock_guard lock(mutex_);
  for (auto at = layers_.begin(); at != layers_.end();) {
    if (at->vod_id == vod_id && at->phrases == phrases) {
      layer_bytes_ -= at->layer.text->size();
      at = layers_.erase(at);
    } else {
      ++at;
    }
  }
  layer_bytes_ += layer.text->size();
  layers_.push_front({vod_id, phrases, version, std::move(layer)});
  while (layers_.size() > MOST_LAYERS || layer_bytes_ > MOST_LAYER_BYTES) {
    layer_bytes_ -= layers_.back().layer.text->size();
    layers_.pop_back();
  }
}

}  // namespace wq
