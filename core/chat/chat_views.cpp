#include "core/chat/chat_views.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "core/base/fold_text.h"
#include "core/base/json_number.h"
#include "core/base/json_text.h"
#include "core/base/utf8.h"
#include "core/chat/chat_phrase_ids.h"
#include "core/store/chat_time_blocks.h"
#include "core/store/row_reader.h"
#include "core/store/rowid_list.h"

namespace wq {

namespace {

// Blocks of message times read with the connection locked once: about
// 260,000 row ids' worth, a few milliseconds.
constexpr size_t BLOCKS_PER_STEP = 256;
// The fewest a step of a read on several connections takes, below which a
// step's own reads (the chat's version before and after) would weigh.
constexpr size_t MIN_BLOCKS_PER_STEP = 32;
// The row ids whose entries in the full-text index one step reads for a
// phrase: at most this many entries of each of its words, a few
// milliseconds for words every message holds. Each phrase is read apart, as
// a query of many phrases at once sets up every phrase again for each step.
constexpr int64_t INDEX_IDS_PER_STEP = 65'536;
// Stepped reads begun again for a write of the VOD's chat before the read
// is made in one step.
constexpr int STEPPED_TRIES = 3;

// Below this many hits in all, a read's groups are finished on one thread.
constexpr size_t HITS_FOR_THREADS = 65'536;
constexpr size_t MOST_GROUP_THREADS = 8;

// Runs work(k) for each k below count, on at most `threads` threads at
// once (this one among them).
void each_at_once(size_t count, size_t threads, const std::function<void(size_t)>& work) {
  threads = std::min({count, threads, size_t{std::max(1u, std::thread::hardware_concurrency())}});
  if (threads <= 1) {
    for (size_t k = 0; k < count; ++k) work(k);
    return;
  }
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t k; (k = next++) < count;) work(k);
  };
  std::vector<std::jthread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
}

// The last id of a step over `span` ids from `first`, within `last`.
int64_t step_end(int64_t first, int64_t last, int64_t span) {
  return last - first < span ? last : first + (span - 1);
}

using Step = std::function<Result<void>(LibraryDb&)>;

// The steps of one read, each run with one of the readers' connections
// locked: with several readers, on as many threads at once.
class Steps {
 public:
  explicit Steps(std::span<const LockedRead> readers) : readers_(readers) {}

  Result<void> one(const Step& step) const { return readers_.front()(step); }
  size_t readers() const { return readers_.size(); }

  // Runs every step once; the first failure is answered (later steps may
  // have run meanwhile).
  Result<void> all(const std::vector<Step>& steps) const {
    const size_t threads = std::min(readers_.size(), steps.size());
    if (threads <= 1) {
      for (const Step& step : steps) WQ_CHECK(one(step));
      return {};
    }
    std::atomic<size_t> next{0};
    std::mutex failed_lock;
    std::optional<Error> failed;
    const auto work = [&](size_t reader) {
      for (size_t k; (k = next++) < steps.size();) {
        if (auto ran = readers_[reader](steps[k]); !ran) {
          std::lock_guard lock(failed_lock);
          if (!failed) failed = std::move(ran.error());
          next = steps.size();
        }
      }
    };
    {
      std::vector<std::jthread> helpers;
      for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work, t);
      work(0);
    }
    if (failed) return std::unexpected(std::move(*failed));
    return {};
  }

 private:
  std::span<const LockedRead> readers_;
};

// The stretches of row ids that hold the VOD's messages, each of at most
// INDEX_IDS_PER_STEP ids and beginning at one of its messages, ascending.
Result<std::vector<std::pair<int64_t, int64_t>>> id_stretches(const Steps& steps, int64_t vod_id,
                                                              std::pair<int64_t, int64_t> range) {
  std::vector<std::pair<int64_t, int64_t>> stretches;
  std::optional<int64_t> first = range.first;
  // Ids far apart cost a stretch each, so a step finds a bounded number.
  constexpr size_t STRETCHES_PER_STEP = 1'024;
  while (first) {
    WQ_CHECK(steps.one([&](LibraryDb& db) -> Result<void> {
      for (size_t found = 0; first && found < STRETCHES_PER_STEP; ++found) {
        const int64_t last = step_end(*first, range.second, INDEX_IDS_PER_STEP);
        stretches.emplace_back(*first, last);
        first.reset();
        if (last < range.second) {
          WQ_TRY(first,
                 db.conn.query_int64("SELECT min(id) FROM chat WHERE vod_id = ?1 AND id > ?2", vod_id, last));
        }
      }
      return {};
    }));
  }
  return stretches;
}

// Reads the ids the full-text index holds for a phrase within a stretch of
// row ids, ascending, into `ids`, which must be empty; the index holds other
// VODs' messages there too, which the VOD's time blocks leave out.
Result<void> read_phrase_ids(LibraryDb& db, const std::string& phrase, std::pair<int64_t, int64_t> stretch,
                             std::vector<int64_t>& ids) {
  // Collected apart and handed over at the end: the callers' lists lie side
  // by side, one per thread, and a list's end moved with every id would
  // bounce their shared cache line between the cores.
  std::vector<int64_t> found;
  // Folded words hold only letters and digits, so no quote can end the phrase early.
  const std::string text = '"' + phrase + '"';
  auto matching = db.conn.prepare_cached(
      "SELECT wq_rowid_list(rowid, ?4) FROM chat_fts WHERE chat_fts MATCH ?1 AND rowid BETWEEN ?2 AND ?3");
  if (!matching) return fail(std::move(matching.error()));
  WQ_CHECK(matching->bind_all(text, stretch.first, stretch.second));
  WQ_CHECK(bind_rowid_list(*matching, 4, found));
  auto ran = matching->run();
  matching->reset();
  // The list is the caller's: no binding of it outlives this read.
  auto unbound = matching->bind(4, nullptr);
  if (!ran) return fail(std::move(ran.error()));
  if (!unbound) return fail(std::move(unbound.error()));
  if (!std::is_sorted(found.begin(), found.end())) std::sort(found.begin(), found.end());
  ids.swap(found);
  return {};
}

// The phrases kept from earlier asks at the version the read began at, and
// those this read gave, to keep once the read proves to be of that moment;
// a phrase two layers share is read once.
struct KnownPhrases {
  ChatPhraseIds& kept;
  int64_t version;
  std::vector<std::pair<std::string, ChatPhraseIds::Phrase>> read;

  ChatPhraseIds::Phrase find(int64_t vod_id, const std::string& phrase) {
    for (const auto& [text, lists] : read)
      if (text == phrase) return lists;
    return kept.find(vod_id, phrase, version);
  }
};

bool by_id(const ChatHit& a, const ChatHit& b) {
  return a.id < b.id;
}

// Both lists' hits, by id, each once.
std::vector<ChatHit> hits_of_both(const std::vector<ChatHit>& a, const std::vector<ChatHit>& b) {
  std::vector<ChatHit> both;
  both.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both), by_id);
  return both;
}

// The hits (by id) whose ids the ascending list holds: all of them when
// the list is all the hits were looked up for.
std::vector<ChatHit> hits_among(const std::vector<ChatHit>& hits, const std::vector<int64_t>& ids, bool all) {
  if (all) return hits;
  std::vector<ChatHit> among;
  among.reserve(std::min(hits.size(), ids.size()));
  auto id = ids.begin();
  for (const ChatHit& hit : hits) {
    while (id != ids.end() && *id < hit.id) ++id;
    if (id == ids.end()) break;
    if (*id == hit.id) among.push_back(hit);
  }
  return among;
}

Result<std::vector<std::vector<ChatHit>>> match_in_steps(const Steps& steps, int64_t vod_id,
                                                         const ChatMatchTerms& terms,
                                                         std::vector<uint64_t>& index_ids,
                                                         KnownPhrases* known) {
  // Groups that read alike are read once.
  std::vector<size_t> read_as(terms.groups.size());
  std::vector<size_t> distinct;
  for (size_t g = 0; g < terms.groups.size(); ++g) {
    size_t same = 0;
    while (same < distinct.size() && terms.groups[distinct[same]] != terms.groups[g]) ++same;
    if (same == distinct.size()) distinct.push_back(g);
    read_as[g] = same;
  }
  std::vector<std::vector<ChatHit>> matches(distinct.size());
  std::vector<uint64_t> distinct_ids(distinct.size());
  const auto answer = [&] {
    index_ids.resize(terms.groups.size());
    for (size_t g = 0; g < terms.groups.size(); ++g) index_ids[g] = distinct_ids[read_as[g]];
    std::vector<std::vector<ChatHit>> groups(terms.groups.size());
    for (size_t g = 0; g < terms.groups.size(); ++g)
      groups[g] = distinct[read_as[g]] == g ? std::move(matches[read_as[g]]) : groups[distinct[read_as[g]]];
    return groups;
  };
  if (std::all_of(terms.groups.begin(), terms.groups.end(), [](const auto& group) { return group.empty(); }))
    return answer();

  std::pair<int64_t, int64_t> range;
  WQ_CHECK(steps.one([&](LibraryDb& db) -> Result<void> {
    WQ_TRY(range, vod_rowid_range(db, "chat", vod_id));
    return {};
  }));
  if (range.second < range.first) return answer();
  WQ_TRY(const auto stretches, id_stretches(steps, vod_id, range));

  // Each group's ids, ascending, each once: each of its phrases read in
  // every stretch, a step each (at once when there are several readers),
  // and joined to the phrases read before, so what is held at once is the
  // groups read so far and one phrase.
  // With phrases known from earlier asks, only the ids of the phrases
  // whose hits aren't known look up their times (`unlooked`), and the known
  // phrases' hits join theirs after (`known_hits`).
  std::vector<std::vector<int64_t>> ids(distinct.size());
  std::vector<std::vector<ChatHit>> known_hits(distinct.size());
  // Per group, the phrases this read gave that it is the first to hold,
  // whose hits it tells (indices into known->read).
  std::vector<std::vector<size_t>> telling(distinct.size());
  // Per group, the ids of its phrases that look their times up.
  std::vector<std::vector<std::shared_ptr<const std::vector<int64_t>>>> unlooked(distinct.size());
  const auto join_ids = [](std::vector<int64_t>& group, const std::vector<int64_t>& these,
                           std::vector<int64_t>& merged) {
    merged.clear();
    merged.reserve(group.size() + these.size());
    std::set_union(group.begin(), group.end(), these.begin(), these.end(), std::back_inserter(merged));
    group.swap(merged);
  };
  // Phrases are read ahead of their turn, the steps of several at once, so
  // that the readers' threads go on to the next phrase's stretches rather
  // than wait for the slowest stretch of each; as many as the bound on
  // matches could hold if each matched every id of the VOD's span.
  const size_t most_ahead = static_cast<size_t>(std::max<int64_t>(
      1, static_cast<int64_t>(MAX_CHAT_MATCHES) / std::max<int64_t>(1, range.second - range.first + 1)));
  std::vector<std::pair<std::string, std::vector<int64_t>>> ahead;
  // Reads the phrase at `first` of group `from` and the next ones not read
  // nor known, as far as most_ahead goes, into `ahead`.
  const auto read_ahead = [&](size_t from, size_t first) -> Result<void> {
    std::vector<const std::string*> batch;
    for (size_t d = from; d < distinct.size() && batch.size() < most_ahead; ++d) {
      const std::vector<std::string>& phrases = terms.groups[distinct[d]];
      for (size_t p = d == from ? first : 0; p < phrases.size() && batch.size() < most_ahead; ++p) {
        const std::string& phrase = phrases[p];
        const bool listed =
            std::any_of(batch.begin(), batch.end(), [&](const auto* b) { return *b == phrase; });
        if (listed || (batch.size() > 0 && known && known->find(vod_id, phrase).ids)) continue;
        batch.push_back(&phrase);
      }
    }
    std::vector<std::vector<std::vector<int64_t>>> parts(batch.size(),
                                                         std::vector<std::vector<int64_t>>(stretches.size()));
    std::vector<Step> phrase_steps;
    for (size_t b = 0; b < batch.size(); ++b)
      for (size_t k = 0; k < stretches.size(); ++k)
        phrase_steps.push_back(
            [&, b, k](LibraryDb& db) { return read_phrase_ids(db, *batch[b], stretches[k], parts[b][k]); });
    WQ_CHECK(steps.all(phrase_steps));
    // Each phrase's stretches joined on a thread of its own: a phrase every
    // message holds is a million ids.
    std::vector<std::vector<int64_t>> joined(batch.size());
    each_at_once(batch.size(), steps.readers(), [&](size_t b) {
      size_t count = 0;
      for (const std::vector<int64_t>& part : parts[b]) count += part.size();
      joined[b].reserve(count);
      for (std::vector<int64_t>& part : parts[b]) {
        joined[b].insert(joined[b].end(), part.begin(), part.end());
        std::vector<int64_t>().swap(part);
      }
    });
    for (size_t b = 0; b < batch.size(); ++b) ahead.emplace_back(*batch[b], std::move(joined[b]));
    return {};
  };
  size_t held = 0;
  std::vector<int64_t> phrase_ids, merged;
  for (size_t d = 0; d < distinct.size(); ++d) {
    std::vector<int64_t>& group = ids[d];
    const std::vector<std::string>& phrases = terms.groups[distinct[d]];
    for (size_t p = 0; p < phrases.size(); ++p) {
      const std::string& phrase = phrases[p];
      ChatPhraseIds::Phrase lists = known ? known->find(vod_id, phrase) : ChatPhraseIds::Phrase{};
      phrase_ids.clear();
      if (!lists.ids) {
        const auto read = [&] {
          return std::find_if(ahead.begin(), ahead.end(), [&](const auto& a) { return a.first == phrase; });
        };
        auto at = read();
        if (at == ahead.end()) {
          WQ_CHECK(read_ahead(d, p));
          at = read();
        }
        phrase_ids.swap(at->second);
        ahead.erase(at);
        // With phrases known, what this read gave is held as theirs are.
        if (known) {
          lists.ids = std::make_shared<const std::vector<int64_t>>(std::move(phrase_ids));
          phrase_ids = {};
          telling[d].push_back(known->read.size());
          known->read.emplace_back(phrase, lists);
        }
      }
      const std::vector<int64_t>& these = lists.ids ? *lists.ids : phrase_ids;
      if (known) {
        if (lists.hits)
          known_hits[d] = hits_of_both(known_hits[d], *lists.hits);
        else
          unlooked[d].push_back(lists.ids);
      }
      if (group.empty()) {
        if (lists.ids)
          group = these;
        else
          group.swap(phrase_ids);
      } else {
        join_ids(group, these, merged);
      }
      if (held + group.size() > MAX_CHAT_MATCHES) return fail(too_many_chat_matches());
    }
    held += group.size();
    distinct_ids[d] = group.size();
  }
  ahead.clear();
  // A group none of whose phrases is known looks up all its ids, as it
  // would without the known phrases.
  for (size_t d = 0; known && d < distinct.size(); ++d) {
    if (known_hits[d].empty()) continue;
    std::vector<int64_t> lookup;
    for (const auto& these : unlooked[d]) join_ids(lookup, *these, merged);
    ids[d].swap(lookup);
  }
  std::vector<int64_t> blocks;
  for (const std::vector<int64_t>& group : ids)
    for (const int64_t id : group)
      if (blocks.empty() || blocks.back() != chat_time_block_of(id)) blocks.push_back(chat_time_block_of(id));
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());

  // The ids' times from the blocks they fall into, at most BLOCKS_PER_STEP
  // blocks a step, each step's matches apart until all are read. A long
  // VOD's blocks are cut into a few steps per reader, so that every reader
  // has its share and one slowed by the machine's other work holds up less.
  const size_t blocks_per_step =
      std::clamp<size_t>((blocks.size() + 2 * steps.readers() - 1) / (2 * steps.readers()),
                         MIN_BLOCKS_PER_STEP, BLOCKS_PER_STEP);
  const size_t block_steps = (blocks.size() + blocks_per_step - 1) / blocks_per_step;
  std::vector<std::vector<std::vector<ChatHit>>> found(block_steps,
                                                       std::vector<std::vector<ChatHit>>(distinct.size()));
  std::vector<Step> time_steps;
  for (size_t s = 0; s < block_steps; ++s)
    time_steps.push_back([&, s](LibraryDb& db) -> Result<void> {
      ChatTimeBlock times;
      // Collected apart, as the phrases' ids are (see read_phrase_ids).
      std::vector<std::vector<ChatHit>> step_found(distinct.size());
      const size_t first = s * blocks_per_step, last = std::min(blocks.size(), first + blocks_per_step);
      std::vector<size_t> next(distinct.size());
      for (size_t d = 0; d < distinct.size(); ++d)
        next[d] = static_cast<size_t>(
            std::lower_bound(ids[d].begin(), ids[d].end(), blocks[first] << CHAT_TIME_BLOCK_BITS) -
            ids[d].begin());
      for (size_t b = first; b < last; ++b) {
        WQ_CHECK(read_chat_time_block(db.conn, vod_id, blocks[b], times));
        for (size_t d = 0; d < distinct.size(); ++d)
          for (; next[d] < ids[d].size() && chat_time_block_of(ids[d][next[d]]) == blocks[b]; ++next[d])
            if (const auto time = times.time_of(ids[d][next[d]]))
              step_found[d].push_back({ids[d][next[d]], *time});
      }
      found[s] = std::move(step_found);
      return {};
    });
  WQ_CHECK(steps.all(time_steps));
  // Each group's hits joined, told to the phrases read now and sorted by
  // time on a thread of its own: each is a pass over up to a million hits.
  size_t found_hits = 0;
  for (const auto& step : found)
    for (const auto& hits : step) found_hits += hits.size();
  const auto finish_group = [&](size_t d) {
    size_t total = 0;
    for (const auto& step : found) total += step[d].size();
    matches[d].reserve(total);
    for (auto& step : found) {
      matches[d].insert(matches[d].end(), step[d].begin(), step[d].end());
      std::vector<ChatHit>().swap(step[d]);
    }
    std::vector<int64_t>().swap(ids[d]);
    if (known) {
      for (const size_t k : telling[d]) {
        ChatPhraseIds::Phrase& lists = known->read[k].second;
        // A group's only phrase read now looked its times up alone.
        const bool alone = telling[d].size() == 1 && unlooked[d].size() == 1;
        lists.hits = std::make_shared<const std::vector<ChatHit>>(hits_among(matches[d], *lists.ids, alone));
      }
      if (!known_hits[d].empty()) matches[d] = hits_of_both(matches[d], known_hits[d]);
    }
    const auto by_time = [](const ChatHit& a, const ChatHit& b) {
      return std::pair(a.time, a.id) < std::pair(b.time, b.id);
    };
    std::vector<ChatHit>& hits = matches[d];
    if (!std::is_sorted(hits.begin(), hits.end(), by_time)) std::sort(hits.begin(), hits.end(), by_time);
  };
  each_at_once(distinct.size(), found_hits < HITS_FOR_THREADS ? 1 : MOST_GROUP_THREADS, finish_group);
  ids.clear();
  return answer();
}

// All the steps on one connection in one read transaction, so they read
// one moment even while another connection commits in between.
Result<ChatMatches> match_at_one_moment(LibraryDb& db, int64_t vod_id, const ChatMatchTerms& terms) {
  const LockedRead same = [&](const std::function<Result<void>(LibraryDb&)>& step) { return step(db); };
  const Steps steps({&same, 1});
  const bool own = !db.conn.in_transaction();
  if (own) WQ_CHECK(db.conn.execute("BEGIN"));
  auto matched = [&]() -> Result<ChatMatches> {
    ChatMatches matches;
    WQ_TRY(matches.version, read_chat_version(db, vod_id));
    WQ_TRY(matches.groups, match_in_steps(steps, vod_id, terms, matches.index_ids, nullptr));
    return matches;
  }();
  if (!own) return matched;
  if (auto ended = db.conn.execute("COMMIT"); !ended && matched) return fail(std::move(ended.error()));
  return matched;
}

}  // namespace

Error too_many_chat_matches() {
  return Error("These layers match more than " + std::to_string(MAX_CHAT_MATCHES / 1'000'000) +
               " million messages in all: make them narrower.");
}

Result<ChatMatchTerms> chat_match_terms(const std::vector<std::vector<std::string>>& groups) {
  if (groups.size() > MAX_CHAT_MATCH_GROUPS)
    return fail(Error("At most " + std::to_string(MAX_CHAT_MATCH_GROUPS) +
                      " layers can mark the chat at once: hide some."));
  ChatMatchTerms terms;
  terms.groups.reserve(groups.size());
  for (const std::vector<std::string>& group : groups) {
    std::vector<std::string> phrases;
    for (const std::string& term : group) {
      const std::vector<std::string> words = fold_text(term);
      if (words.empty()) continue;
      std::string phrase = words.front();
      for (size_t i = 1; i < words.size(); ++i) (phrase += ' ') += words[i];
      phrases.push_back(std::move(phrase));
    }
    std::sort(phrases.begin(), phrases.end());
    phrases.erase(std::unique(phrases.begin(), phrases.end()), phrases.end());
    if (phrases.size() > MAX_CHAT_MATCH_TERMS)
      return fail(Error("A layer can match at most " + std::to_string(MAX_CHAT_MATCH_TERMS) +
                        " different words and emotes: remove some."));
    terms.groups.push_back(std::move(phrases));
  }
  return terms;
}

Result<int64_t> read_chat_version(LibraryDb& db, int64_t vod_id) {
  WQ_TRY(const auto version,
         db.conn.query_int64("SELECT version FROM chat_versions WHERE vod_id = ?1", vod_id));
  return version.value_or(0);
}

Result<ChatMatches> match_chat_term_groups(std::span<const LockedRead> readers, int64_t vod_id,
                                           const ChatMatchTerms& terms, ChatPhraseIds* kept) {
  // The groups' ids and the time blocks that tell their times must be of one
  // moment: a chat replaced in between gets the same row ids back for other
  // words. So every step notes whether the VOD's chat was written since the
  // first began; if it was, the read begins again, and after a few tries it
  // is made in one step, with the lock held throughout (rare: only a write
  // of this VOD's chat while the read runs, again and again).
  for (int tried = 0; tried < STEPPED_TRIES; ++tried) {
    std::optional<int64_t> first_version;
    std::atomic<bool> written{false};
    std::vector<LockedRead> watched;
    for (const LockedRead& locked : readers)
      watched.push_back([&](const std::function<Result<void>(LibraryDb&)>& step) {
        return locked([&](LibraryDb& db) -> Result<void> {
          WQ_TRY(const int64_t before, read_chat_version(db, vod_id));
          // The first step runs alone, before any on other threads.
          if (!first_version) first_version = before;
          WQ_CHECK(step(db));
          WQ_TRY(const int64_t after, read_chat_version(db, vod_id));
          if (before != *first_version || after != *first_version) written = true;
          return {};
        });
      });
    WQ_CHECK(watched.front()([](LibraryDb&) -> Result<void> { return {}; }));
    std::vector<uint64_t> index_ids;
    std::optional<KnownPhrases> known;
    if (kept) known.emplace(KnownPhrases{*kept, *first_version, {}});
    WQ_TRY(auto groups, match_in_steps(Steps(watched), vod_id, terms, index_ids, known ? &*known : nullptr));
    if (written) continue;
    if (known)
      for (auto& [phrase, lists] : known->read) kept->keep(vod_id, phrase, *first_version, std::move(lists));
    return ChatMatches{std::move(groups), *first_version, std::move(index_ids)};
  }
  ChatMatches matches;
  WQ_CHECK(readers.front()([&](LibraryDb& db) -> Result<void> {
    WQ_TRY(matches, match_at_one_moment(db, vod_id, terms));
    return {};
  }));
  return matches;
}

Result<ChatMatches> match_chat_term_groups(const LockedRead& locked, int64_t vod_id,
                                           const ChatMatchTerms& terms) {
  return match_chat_term_groups({&locked, 1}, vod_id, terms);
}

Result<ChatMatches> match_chat_term_groups(LibraryDb& db, int64_t vod_id, const ChatMatchTerms& terms) {
  return match_at_one_moment(db, vod_id, terms);
}

namespace {

// The most bins of a histogram counted from the messages per second (the
// page asks for 1,000): with more, thousands of seconds straddle two bins,
// and reading each second's messages costs more than reading every time.
constexpr uint64_t MOST_BINS_FROM_SECONDS = 2'000;

// What one step of windows reads at most, in messages; a window of no
// messages counts as this many, as counting it reads the counts per second.
constexpr uint64_t WINDOW_MESSAGES_PER_STEP = 2'000;
constexpr uint64_t WINDOW_COUNT_COST = 16;

}  // namespace

Error too_many_chat_windows() {
  static_assert(MAX_CHAT_WINDOWS == 1'000, "the sentence names the bound");
  return Error("Chat can be read for at most 1,000 stretches at once.");
}

Result<std::vector<ChatWindow>> read_chat_windows_in_steps(
    const LockedRead& locked, const std::vector<std::pair<double, double>>& ranges, uint64_t cap,
    const ChatWindowStep& step, const ChatWindowOf& window_of) {
  if (ranges.size() > MAX_CHAT_WINDOWS) return fail(too_many_chat_windows());
  std::vector<ChatWindow> windows;
  windows.reserve(ranges.size());
  uint64_t left = MAX_CHAT_CALL_MESSAGES;
  while (windows.size() < ranges.size()) {
    WQ_CHECK(locked([&](LibraryDb& db) -> Result<void> {
      return step(db, [&]() -> Result<void> {
        for (uint64_t read = 0; windows.size() < ranges.size() && read < WINDOW_MESSAGES_PER_STEP;) {
          WQ_TRY(ChatWindow window,
                 window_of(db, ranges[windows.size()], std::min({cap, left, MAX_CHAT_WINDOW_MESSAGES})));
          left -= window.messages.size();
          read += WINDOW_COUNT_COST + window.messages.size();
          windows.push_back(std::move(window));
        }
        return {};
      });
    }));
  }
  return windows;
}

Result<std::vector<ChatWindow>> read_chat_windows(const LockedRead& locked, int64_t vod_id,
                                                  const std::vector<std::pair<double, double>>& ranges,
                                                  uint64_t cap) {
  const auto as_they_stand = [](LibraryDb&, const std::function<Result<void>()>& reads) { return reads(); };
  return read_chat_windows_in_steps(
      locked, ranges, cap, as_they_stand,
      [vod_id](LibraryDb& db, std::pair<double, double> range, uint64_t most) -> Result<ChatWindow> {
        WQ_TRY(auto window, read_chat_window(db, vod_id, {range}, most));
        return std::move(window.front());
      });
}

Result<ChatOverview> read_chat_overview(LibraryDb& db, int64_t vod_id, double duration, uint64_t bins,
                                        bool with_events) {
  ChatOverview overview;
  const uint64_t n = std::min(bins, MAX_CHAT_HISTOGRAM_BINS);
  overview.histogram.assign(n, 0);
  // The bin SQLite's CAST(time * n / duration AS INTEGER) gives: it
  // multiplies before it divides and cuts toward zero, and times before the
  // start land in bin 0, those at or after the end in the last.
  const auto bins_real = static_cast<double>(n);
  const int64_t last = static_cast<int64_t>(n) - 1;
  const auto bin_of = [&](double time) {
    return static_cast<size_t>(std::clamp<int64_t>(sqlite_integer_of(time * bins_real / duration), 0, last));
  };
  if (n > MOST_BINS_FROM_SECONDS && duration > 0) {
    // Bins narrower than most seconds' messages: each message's time from
    // the VOD's time blocks, a few hundred rows, rather than a look into the
    // time index for each second that straddles two bins.
    uint64_t count = 0;
    WQ_CHECK(read_vod_chat_times(db.conn, vod_id, [&](std::span<const double> times) {
      count += times.size();
      for (const double time : times) overview.histogram[bin_of(time)] += 1;
    }));
    overview.count = static_cast<uint32_t>(count);
  } else {
    WQ_TRY(const auto count,
           db.conn.query_int64("SELECT sum(messages) FROM chat_seconds WHERE vod_id = ?1", vod_id));
    overview.count = static_cast<uint32_t>(count.value_or(0));
    if (n > 0 && duration > 0) WQ_CHECK(count_chat_into_bins(db, vod_id, bin_of, overview.histogram));
  }

  if (with_events) {
    WQ_TRY(overview.events, list_chat_events(db, vod_id));
  }
  return overview;
}

namespace {

// The emotes read from the messages themselves: every row with an emote part
// holds the word emote in quotes in its parts text; the rows come in
// whatever order the database gives, and the first address met for a name
// stays.
Result<std::vector<std::pair<std::string, std::string>>> read_chat_emotes_from_messages(LibraryDb& db,
                                                                                        int64_t vod_id) {
  auto statement =
      db.conn.prepare_cached(R"(SELECT parts FROM chat WHERE vod_id = ?1 AND parts LIKE '%"emote"%')");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  // std::string compares bytes, so capitals come before small letters.
  std::map<std::string, std::string> first_url;
  WQ_TRY(const auto rows, collect_rows(*statement, [](const RowReader& read) { return read.text(0); }));
  for (const std::string& text : rows) {
    WQ_TRY(const auto parts, chat_parts_from_json(text));
    for (const ChatPart& part : parts)
      if (part.type == ChatPart::Type::emote) first_url.try_emplace(part.name, part.url);
  }
  return std::vector<std::pair<std::string, std::string>>(first_url.begin(), first_url.end());
}

}  // namespace

Result<std::vector<std::pair<std::string, std::string>>> list_chat_emotes(LibraryDb& db, int64_t vod_id) {
  // The emotes the writes counted, sorted by the bytes of the name, then of
  // the address. A name used with two addresses answers the one met first in
  // the messages, and a message whose parts don't read fails the list: both
  // are left to the messages themselves.
  WQ_TRY(const auto unread,
         db.conn.query_int64("SELECT messages FROM chat_unread_emotes WHERE vod_id = ?1", vod_id));
  if (unread.value_or(0) > 0) return read_chat_emotes_from_messages(db, vod_id);
  auto statement = db.conn.prepare_cached(
      "SELECT name, url FROM chat_emotes WHERE vod_id = ?1 AND messages > 0 ORDER BY name, url");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  WQ_TRY(auto emotes,
         collect_rows(*statement, [](const RowReader& read) -> Result<std::pair<std::string, std::string>> {
           WQ_TRY(std::string name, read.text(0));
           WQ_TRY(std::string url, read.text(1));
           return std::pair(std::move(name), std::move(url));
         }));
  for (size_t i = 1; i < emotes.size(); ++i)
    if (emotes[i].first == emotes[i - 1].first) return read_chat_emotes_from_messages(db, vod_id);
  return emotes;
}

nlohmann::ordered_json chat_line_json(const ChatLine& line) {
  nlohmann::ordered_json parts = nlohmann::ordered_json::array();
  for (const ChatPart& part : line.parts) {
    if (part.type == ChatPart::Type::text)
      parts.push_back({{"type", "text"}, {"text", part.text}});
    else
      parts.push_back({{"type", "emote"}, {"name", part.name}, {"url", part.url}});
  }
  nlohmann::ordered_json json = {
      {"id", line.id},
      {"time", line.time},
      {"author", line.author},
      {"color", line.color ? nlohmann::ordered_json(*line.color) : nlohmann::ordered_json()},
      {"parts", std::move(parts)},
      {"kind", chat_kind_name(line.kind)},
      {"amount", line.amount ? nlohmann::ordered_json(*line.amount) : nlohmann::ordered_json()},
  };
  if (line.platform) json["platform"] = *line.platform;
  return json;
}

namespace {

nlohmann::ordered_json chat_lines_json(const std::vector<ChatLine>& lines) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const ChatLine& line : lines) json.push_back(chat_line_json(line));
  return json;
}

}  // namespace

nlohmann::ordered_json chat_windows_json(const std::vector<ChatWindow>& windows) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const ChatWindow& window : windows)
    json.push_back({{"messages", chat_lines_json(window.messages)}, {"total", window.total}});
  return json;
}

namespace {

void append_text(std::string& out, const std::string& text) {
  if (is_valid_utf8(text)) {
    append_json_string(out, text);
  } else {
    out +=
        nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text)
    append_text(out, *text);
  else
    out += "null";
}

// A number as the library writes one: its shortest digits in its layout,
// null when it isn't finite.
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char digits[kJsonNumberRoom];
  out.append(digits, write_json_number(digits, value));
}

void append_line(std::string& out, const ChatLine& line) {
  char id[24];
  out += "{\"id\":";
  out.append(id, std::to_chars(id, id + sizeof id, line.id).ptr);
  out += ",\"time\":";
  append_number(out, line.time);
  out += ",\"author\":";
  append_text(out, line.author);
  out += ",\"color\":";
  append_optional_text(out, line.color);
  out += ",\"parts\":[";
  for (size_t p = 0; p < line.parts.size(); ++p) {
    const ChatPart& part = line.parts[p];
    if (p) out += ',';
    if (part.type == ChatPart::Type::text) {
      out += "{\"type\":\"text\",\"text\":";
      append_text(out, part.text);
    } else {
      out += "{\"type\":\"emote\",\"name\":";
      append_text(out, part.name);
      out += ",\"url\":";
      append_text(out, part.url);
    }
    out += '}';
  }
  out += "],\"kind\":";
  append_text(out, std::string(chat_kind_name(line.kind)));
  out += ",\"amount\":";
  if (line.amount)
    append_number(out, *line.amount);
  else
    out += "null";
  if (line.platform) {
    out += ",\"platform\":";
    append_text(out, *line.platform);
  }
  out += '}';
}

}  // namespace

std::string chat_windows_json_text(const std::vector<ChatWindow>& windows) {
  std::string out = "[";
  for (size_t w = 0; w < windows.size(); ++w) {
    if (w) out += ',';
    out += "{\"messages\":[";
    for (size_t m = 0; m < windows[w].messages.size(); ++m) {
      if (m) out += ',';
      append_line(out, windows[w].messages[m]);
    }
    out += "],\"total\":";
    char total[16];
    out.append(total, std::to_chars(total, total + sizeof total, windows[w].total).ptr);
    out += '}';
  }
  out += ']';
  return out;
}

nlohmann::ordered_json chat_overview_json(const ChatOverview& overview) {
  return {
      {"count", overview.count},
      {"histogram", overview.histogram},
      {"events", overview.events ? chat_lines_json(*overview.events) : nlohmann::ordered_json()},
  };
}

namespace {

// The most text one "[id,time]" pair takes with its comma: an id of 20
// characters and a time of 24 ("-2.2250738585072014e-308").
constexpr size_t MOST_PAIR_BYTES = 1 + 1 + 20 + 1 + 24 + 1;
// Pairs written by one thread; a long answer is written by several.
constexpr size_t PAIRS_PER_PIECE = 32'768;
constexpr size_t MOST_TEXT_THREADS = 8;

// A long answer's pieces are copied into its layers' texts on several
// threads at once (the first touch of fresh memory costs more than the
// copy); below this many bytes in all, on one.
constexpr size_t BYTES_FOR_THREADS = 1u << 20;

struct TextCopy {
  const char* from;
  size_t size;
  char* to;
};

void copy_at_once(const std::vector<TextCopy>& copies) {
  size_t bytes = 0;
  for (const TextCopy& copy : copies) bytes += copy.size;
  each_at_once(copies.size(), bytes < BYTES_FOR_THREADS ? 1 : MOST_TEXT_THREADS,
               [&](size_t k) { std::memcpy(copies[k].to, copies[k].from, copies[k].size); });
}

// Writes the pairs [first, last) of a group, each after a comma but the
// group's first, into `out`, which has room for them; answers the end.
char* write_pairs(const ChatHit* first, const ChatHit* last, bool group_begins, char* out) {
  for (const ChatHit* hit = first; hit != last; ++hit) {
    if (hit != first || !group_begins) *out++ = ',';
    *out++ = '[';
    out = std::to_chars(out, out + 20, hit->id).ptr;
    *out++ = ',';
    if (std::isfinite(hit->time)) {
      // The library's own digits and their layout (0.0001 stays "0.0001",
      // 1e16 is "1e+16"), so the text is the one its dump gives.
      out = write_json_number(out, hit->time);
    } else {
      out = std::copy_n("null", 4, out);
    }
    *out++ = ']';
  }
  return out;
}

// The pairs cut into pieces, each written into a buffer of its own, on
// several threads when there are many; in the groups' order.
struct PairsPiece {
  size_t group;
  size_t first, last;
  std::string text;
};

std::vector<PairsPiece> written_pieces(const std::vector<std::vector<ChatHit>>& groups) {
  std::vector<PairsPiece> pieces;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t first = 0; first < groups[g].size(); first += PAIRS_PER_PIECE)
      pieces.push_back({g, first, std::min(groups[g].size(), first + PAIRS_PER_PIECE), {}});
  }
  const auto write_piece = [&](PairsPiece& piece) {
    // Room past the last pair too, as the writer of a time is told where
    // its room ends.
    const ChatHit* hits_of = groups[piece.group].data();
    piece.text.resize_and_overwrite(
        (piece.last - piece.first) * MOST_PAIR_BYTES + kJsonNumberRoom, [&](char* out, size_t) {
          const char* end = write_pairs(hits_of + piece.first, hits_of + piece.last, piece.first == 0, out);
          return static_cast<size_t>(end - out);
        });
  };
  each_at_once(pieces.size(), MOST_TEXT_THREADS, [&](size_t k) { write_piece(pieces[k]); });
  return pieces;
}

}  // namespace

std::vector<std::string> chat_match_group_texts(const std::vector<std::vector<ChatHit>>& groups) {
  std::vector<PairsPiece> pieces = written_pieces(groups);
  std::vector<size_t> lengths(groups.size(), 2);
  for (const PairsPiece& piece : pieces) lengths[piece.group] += piece.text.size();
  std::vector<std::string> texts(groups.size());
  std::vector<char*> rooms(groups.size());
  // Every layer's room is made first, then all the pieces are copied into
  // their places at once: a pass of threads per layer would wait for the
  // slowest thread of each, which a busy machine makes long.
  const std::function<void(size_t)> fill_from = [&](size_t g) {
    if (g < groups.size()) {
      // The length asked for, not the one the callback is given: this
      // library's string gives it the room it made, which may be more.
      const size_t length = lengths[g];
      texts[g].resize_and_overwrite(length, [&](char* out, size_t) {
        rooms[g] = out;
        out[0] = '[';
        out[length - 1] = ']';
        fill_from(g + 1);
        return length;
      });
      return;
    }
    std::vector<TextCopy> copies;
    std::vector<size_t> at(groups.size(), 1);
    for (const PairsPiece& piece : pieces) {
      copies.push_back({piece.text.data(), piece.text.size(), rooms[piece.group] + at[piece.group]});
      at[piece.group] += piece.text.size();
    }
    copy_at_once(copies);
  };
  fill_from(0);
  return texts;
}

std::string chat_matches_json_text_of(const std::vector<const std::string*>& group_texts) {
  size_t length = 1 + std::max<size_t>(1, group_texts.size());
  for (const std::string* text : group_texts) length += text->size();
  std::string text;
  text.reserve(length);
  text += '[';
  for (size_t g = 0; g < group_texts.size(); ++g) {
    if (g) text += ',';
    text += *group_texts[g];
  }
  text += ']';
  return text;
}

std::string chat_matches_json_text(const std::vector<std::vector<ChatHit>>& groups) {
  const std::vector<std::string> texts = chat_match_group_texts(groups);
  std::vector<const std::string*> of;
  for (const std::string& text : texts) of.push_back(&text);
  return chat_matches_json_text_of(of);
}

nlohmann::ordered_json chat_emotes_json(const std::vector<std::pair<std::string, std::string>>& emotes) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const auto& [name, url] : emotes) json.push_back({name, url});
  return json;
}

}  // namespace wq
