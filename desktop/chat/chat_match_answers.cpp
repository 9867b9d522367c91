/*
 * Holds extra read connections for chat matching and two caches of its results. Both `open_soon`
 * and `steps` go through `open_locked` under one mutex, so whichever gets there first opens the
 * readers and the other finds them open. Whole answers are cached by VOD and terms, single layers
 * by VOD and phrases, each looked up with the chat's version.
 */
#include "desktop/chat/chat_match_answers.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "core/store/library_db.h"

namespace wq {

size_t ChatMatchReaders::own_readers() {
  constexpr size_t FEWEST = 3, MOST = 7;
  // One is taken off for the shared connection: 6 threads give 5 readers, 16 are clamped to 8 and
  // give 7, and 0 (unknown) is raised to 4 and gives 3.
  return std::clamp<size_t>(std::thread::hardware_concurrency(), FEWEST + 1, MOST + 1) - 1;
}

void ChatMatchReaders::open_locked(const LibraryPaths& paths) {
  if (opened_) return;
  // Set before the attempts, so a failed open isn't tried again; the readers opened before it stay
  // in use.
  opened_ = true;
  for (size_t k = 0; k < own_readers(); ++k) {
    auto reader = open_library_reader(paths);
    if (!reader) break;
    // The schema is read at a connection's first statement: here, not in
    // the first ask's steps.
    (void)read_chat_version(*reader, 0);
    readers_.push_back(std::make_unique<Locked<LibraryDb>>(std::move(*reader)));
  }
}

void ChatMatchReaders::open_soon(const LibraryPaths& paths) {
  try {
    opener_ = std::jthread([this, paths] {
      std::lock_guard lock(opening_);
      open_locked(paths);
    });
  } catch (const std::system_error&) {
    // No thread: the first ask opens them.
  }
}

std::vector<LockedRead> ChatMatchReaders::steps(const LockedRead& shared, const LibraryPaths& paths) {
  {
    std::lock_guard lock(opening_);
    open_locked(paths);
  }
  std::vector<LockedRead> steps = {shared};
  // Nothing adds to the readers once they are opened, so they are read here without the lock. The
  // steps hold bare pointers to them and must not outlive this object.
  for (const auto& reader : readers_)
    steps.push_back([reader = reader.get()](const std::function<Result<void>(LibraryDb&)>& step) {
      std::lock_guard lock(reader->mutex);
      return step(reader->value);
    });
  return steps;
}

ChatMatchAnswers::Text ChatMatchAnswers::find(int64_t vod_id, const ChatMatchTerms& terms, int64_t version) {
  return answers_.find({vod_id, terms}, version).value_or(Text{});
}

void ChatMatchAnswers::keep(int64_t vod_id, const ChatMatchTerms& terms, int64_t version, Text text) {
  // An empty text is how `find` reports a miss.
  if (text.empty()) return;
  // Counted whole, though its layers are held once with the layers kept.
  size_t bytes = 0;
  for (const auto& part : text) bytes += part->size();
  answers_.keep({vod_id, terms}, version, std::move(text), bytes);
}

ChatMatchAnswers::Layer ChatMatchAnswers::find_layer(int64_t vod_id, const std::vector<std::string>& phrases,
                                                     int64_t version) {
  return layers_.find({vod_id, phrases}, version).value_or(Layer{});
}

void ChatMatchAnswers::keep_layer(int64_t vod_id, const std::vector<std::string>& phrases, int64_t version,
                                  Layer layer) {
  if (!layer.text) return;
  const size_t bytes = layer.text->size();
  layers_.keep({vod_id, phrases}, version, std::move(layer), bytes);
}

}  // namespace wq
