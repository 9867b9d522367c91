#pragma once
// The answers of `chat_matches` kept while the VOD's chat holds: the page
// asks for the same layers of the same VOD again and again (each view of it,
// each time the layers load), and a long VOD's answer costs a hundred
// milliseconds to read and write while its text is the same each time. An
// answer is kept with the version of the VOD's chat it was read at, which
// every write of the VOD's messages changes, so a kept answer is exact.
// Each layer's own list is kept too: the page asks again whenever a layer
// changes, and then the other layers are as they were, so only the changed
// one is read, and of that one only the phrases not read before. And the
// connections the matches read with.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/versioned_cache.h"
#include "core/chat/chat_phrase_ids.h"
#include "core/chat/chat_views.h"
#include "core/store/paths.h"
#include "desktop/app_core/locked.h"

namespace wq {

// Read connections of the matches' own, beside the library's read
// connection that every page's reads share: a long VOD's first matches
// read their steps on all of them at once, on threads of their own.
class ChatMatchReaders {
 public:
  // Readers of their own: one per core beside the shared one, within a
  // handful. Each runnable thread gets its share of a busy machine, so a
  // read on more of them is answered sooner also beside other work.
  static size_t own_readers();

  // Opens the readers of their own on a thread of its own, so that the
  // first ask finds them open.
  void open_soon(const LibraryPaths& paths);
  // The steps of every reader, the library's read connection's first; the
  // readers of their own are opened now if they aren't yet (none when they
  // can't be, and the matches read on the one).
  std::vector<LockedRead> steps(const LockedRead& shared, const LibraryPaths& paths);

 private:
  void open_locked(const LibraryPaths& paths);

  std::mutex opening_;
  bool opened_ = false;
  std::vector<std::unique_ptr<Locked<LibraryDb>>> readers_;
  // Last, so that it is joined before the readers go.
  std::jthread opener_;
};

class ChatMatchAnswers {
 public:
  // The most answers kept, and the most text they hold in all.
  static constexpr size_t MOST_ANSWERS = 16;
  static constexpr size_t MOST_BYTES = 32u << 20;

  // The answer kept for the VOD's terms at that version of its chat, if any.
  // An answer's text: the join of these texts, its layers' own among them,
  // so that a long answer is never joined (nor held twice).
  using Text = std::vector<std::shared_ptr<const std::string>>;

  // The answer kept for the VOD's terms at that version of its chat, if any
  // (empty when none).
  Text find(int64_t vod_id, const ChatMatchTerms& terms, int64_t version);
  // Keeps an answer, in place of the one of another version of the same
  // VOD's terms, letting the longest unused go past the bounds; one larger
  // than all of them is not kept.
  void keep(int64_t vod_id, const ChatMatchTerms& terms, int64_t version, Text text);

  // One layer's list as its text, with the ids the full-text index gave it
  // (which count toward the bound of the matches of one ask).
  struct Layer {
    std::shared_ptr<const std::string> text;
    uint64_t index_ids = 0;
  };
  static constexpr size_t MOST_LAYERS = 64;
  static constexpr size_t MOST_LAYER_BYTES = 32u << 20;
  // The list kept for a layer of these phrases of the VOD at that version,
  // if any (a null text when none).
  Layer find_layer(int64_t vod_id, const std::vector<std::string>& phrases, int64_t version);
  // Keeps a layer's list as `keep` keeps an answer, within the layers' own bounds.
  void keep_layer(int64_t vod_id, const std::vector<std::string>& phrases, int64_t version, Layer layer);

  // The phrases' ids the reads of the layers not kept begin from.
  ChatPhraseIds& phrase_ids() { return phrase_ids_; }

 private:
  VersionedCache<std::pair<int64_t, ChatMatchTerms>, Text> answers_{MOST_ANSWERS, MOST_BYTES};
  VersionedCache<std::pair<int64_t, std::vector<std::string>>, Layer> layers_{MOST_LAYERS, MOST_LAYER_BYTES};
  ChatPhraseIds phrase_ids_;
};

}  // namespace wq
