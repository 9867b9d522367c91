#include "desktop/chat/chat_commands.h"

#include <malloc.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/json_text.h"
#include "core/chat/chat_views.h"
#include "core/chat/timeline_layers.h"
#include "core/chat_download/chat_job.h"
#include "core/edits/edit_chat.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_rows.h"
#include "core/word_emotes/channel_word_emotes.h"
#include "core/word_emotes/emote_pictures.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/chat/chat_match_answers.h"
#include "desktop/commands/registry.h"

namespace wq {

namespace {

using Ranges = std::vector<std::pair<double, double>>;
using TermGroups = std::vector<std::vector<std::string>>;

// Term groups: an array of arrays of texts, one per timeline layer.
std::optional<std::string> check_term_groups(const nlohmann::json& value) {
  if (!value.is_array()) return json_invalid_type(value, "a sequence").text();
  for (const nlohmann::json& group : value) {
    if (!group.is_array()) return json_invalid_type(group, "a sequence").text();
    for (const nlohmann::json& term : group)
      if (!term.is_string()) return json_invalid_type(term, "a string").text();
  }
  return std::nullopt;
}

std::optional<std::string> check_timeline(const nlohmann::json& value) {
  auto timeline = timeline_from_json(value);
  if (timeline) return std::nullopt;
  return timeline.error().text();
}

template <typename T>
Result<Answer> answer_json(const Result<T>& result, nlohmann::ordered_json (*to_json)(const T&)) {
  if (!result) return fail(result.error());
  return Answer::of(to_json(*result));
}

// An answer past this many bytes of text hands the memory it was made in
// back to the system once it is written: the allocator would keep it for
// the thread that made it.
constexpr size_t LARGE_ANSWER_BYTES = 8u << 20;

std::string text_giving_back(std::string text) {
  if (text.size() < LARGE_ANSWER_BYTES) return text;
  // On a thread of its own, one at a time: walking the allocator's free
  // memory takes tens of milliseconds, which the answer needn't wait for.
  static std::atomic<bool> giving{false};
  if (!giving.exchange(true)) {
    try {
      std::thread([] {
        ::malloc_trim(0);
        giving = false;
      }).detach();
    } catch (const std::system_error&) {
      giving = false;
    }
  }
  return text;
}

// Windows as JSON text, written before the lines they were made of go.
Result<Answer> windows_answer(Result<std::vector<ChatWindow>> windows) {
  if (!windows) return fail(std::move(windows.error()));
  std::string text = chat_windows_json_text(*windows);
  windows->clear();
  windows->shrink_to_fit();
  return Answer::json_text(text_giving_back(std::move(text)));
}

// Steps of a long read on the read connection, each with it locked, so
// that the page's other reads are answered in between.
LockedRead reader_steps(CoreState& core) {
  return [reader = &core.reader](const std::function<Result<void>(LibraryDb&)>& step) {
    std::lock_guard lock(reader->mutex);
    return step(reader->value);
  };
}

// Windows are read in steps; their JSON is made after the last.
Result<Answer> chat_windows(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  const auto ranges = context.args().get<Ranges>("ranges");
  const auto cap = context.args().get<uint64_t>("cap");
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  return windows_answer(on_blocking_pool(context, [&, locked = reader_steps(**core)] {
    return read_chat_windows(locked, vod_id, ranges, cap);
  }));
}

// The answer's text of the layers at the VOD's chat `version` (or, when the
// chat is written meanwhile, at the moment the read gives): the layers kept
// at that version as they were, only the others read, each one's text
// kept in turn.
Result<ChatMatchAnswers::Text> matches_text(std::span<const LockedRead> steps, ChatMatchAnswers* kept,
                                            int64_t vod_id, const ChatMatchTerms& terms, int64_t version) {
  const size_t layers = terms.groups.size();
  std::vector<ChatMatchAnswers::Layer> found(layers);
  if (kept)
    for (size_t g = 0; g < layers; ++g) found[g] = kept->find_layer(vod_id, terms.groups[g], version);
  const auto read_missing = [&]() -> Result<ChatMatches> {
    ChatMatchTerms missing;
    for (size_t g = 0; g < layers; ++g)
      if (!found[g].text) missing.groups.push_back(terms.groups[g]);
    if (missing.groups.empty()) return ChatMatches{{}, version, {}};
    return match_chat_term_groups(steps, vod_id, missing, kept ? &kept->phrase_ids() : nullptr);
  };
  WQ_TRY(auto matches, read_missing());
  if (matches.version != version && matches.groups.size() < layers) {
    // The chat was written since the kept layers' version: none of them holds.
    std::fill(found.begin(), found.end(), ChatMatchAnswers::Layer{});
    WQ_TRY(matches, read_missing());
  }
  std::vector<std::string> texts = chat_match_group_texts(matches.groups);
  for (size_t g = 0, read = 0; g < layers; ++g) {
    if (found[g].text) continue;
    found[g] = {std::make_shared<const std::string>(std::move(texts[read])), matches.index_ids[read]};
    ++read;
    if (kept) kept->keep_layer(vod_id, terms.groups[g], matches.version, found[g]);
  }
  // The bound counts each different layer once, as a read of them all does.
  uint64_t held = 0;
  for (size_t g = 0; g < layers; ++g) {
    bool earlier = false;
    for (size_t e = 0; e < g && !earlier; ++e) earlier = terms.groups[e] == terms.groups[g];
    if (!earlier) held += found[g].index_ids;
  }
  if (held > MAX_CHAT_MATCHES) return fail(too_many_chat_matches());
  // The layers' texts as they lie, between the array's brackets and commas.
  static const auto open = std::make_shared<const std::string>("["),
                    comma = std::make_shared<const std::string>(","),
                    close = std::make_shared<const std::string>("]"),
                    empty = std::make_shared<const std::string>("[]");
  ChatMatchAnswers::Text written;
  for (size_t g = 0; g < layers; ++g) {
    written.push_back(g ? comma : open);
    written.push_back(found[g].text);
  }
  written.push_back(layers ? close : empty);
  if (kept) kept->keep(vod_id, terms, matches.version, written);
  return written;
}

// A long VOD's matches are read in steps; the answer's JSON text is written
// after the last, and kept while the VOD's chat holds, so that the page's
// next ask of the same layers reads only the chat's version, and an ask
// with some layers changed reads only those.
Result<Answer> chat_matches(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  auto terms = chat_match_terms(context.args().json("terms").get<TermGroups>());
  if (!terms) return fail(std::move(terms.error()));
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto kept = context.state<ChatMatchAnswers>();
  const LockedRead locked = reader_steps(**core);
  auto readers = context.state<ChatMatchReaders>();
  auto text = on_blocking_pool(context, [&]() -> Result<ChatMatchAnswers::Text> {
    int64_t version = 0;
    if (kept) {
      WQ_CHECK(locked([&](LibraryDb& db) -> Result<void> {
        WQ_TRY(version, read_chat_version(db, vod_id));
        return {};
      }));
      if (auto found = (*kept)->find(vod_id, *terms, version); !found.empty()) return found;
    }
    const std::vector<LockedRead> steps =
        readers ? (*readers)->steps(locked, (*core)->paths) : std::vector<LockedRead>{locked};
    return matches_text(steps, kept ? kept->get() : nullptr, vod_id, *terms, version);
  });
  if (!text) return fail(std::move(text.error()));
  return Answer::json_shared(std::move(*text));
}

Result<Answer> chat_overview(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  const auto duration = context.args().get<double>("duration");
  const auto bins = context.args().get<uint64_t>("bins");
  const bool events = context.args().optional<bool>("events").value_or(true);
  return answer_json(
      db_blocking(context,
                  [&](LibraryDb& db) { return read_chat_overview(db, vod_id, duration, bins, events); }),
      chat_overview_json);
}

Result<Answer> chat_emotes(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  return answer_json(db_blocking(context, [&](LibraryDb& db) { return list_chat_emotes(db, vod_id); }),
                     chat_emotes_json);
}

// The VOD's word emotes for the providers, in the user's order; the
// library's read lock is held only while the VOD is read, never while the
// emote services are asked, which happens on the lists' own thread. The job
// owns what it uses.
Result<Answer> chat_word_emotes(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("vodId");
  const auto providers = context.args().get<std::vector<std::string>>("providers");
  if (providers.empty()) return Answer::of(nlohmann::ordered_json::array());
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto fetches = context.state<WordEmoteFetches>();
  if (!fetches) return fail(fetches.error());
  auto vod = db_blocking(context, [&](LibraryDb& db) { return get_vod(db, vod_id); });
  if (!vod) return fail(std::move(vod.error()));
  if (!*vod) return Answer::of(nlohmann::ordered_json::array());
  auto fetch = [vod = std::move(**vod), root = (*core)->paths.root, providers] {
    return fetch_word_emotes_for_vod(vod, root, providers);
  };
  auto emotes = context.env().runtime ? context.runtime().run_on((*fetches)->pool, fetch) : fetch();
  if (!emotes) return fail(std::move(emotes.error()));
  return Answer::of(word_emotes_json(*emotes));
}

// An emote's picture, from the library's cache or its image host, fetched
// on the pictures' own threads. The job owns what it uses.
Result<Answer> emote(CommandContext& context) {
  const auto url = context.args().get<std::string>("url");
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto fetches = context.state<EmotePictureFetches>();
  if (!fetches) return fail(fetches.error());
  auto fetch = [url, root = (*core)->paths.root, agent = (*fetches)->agent] {
    return fetch_emote_image(url, root, *agent);
  };
  auto bytes = context.env().runtime ? context.runtime().run_on((*fetches)->pool, fetch) : fetch();
  if (!bytes) return fail(std::move(bytes.error()));
  return Answer::raw(std::move(*bytes));
}

Result<Answer> edit_chat_windows(CommandContext& context) {
  const auto edit_id = context.args().get<int64_t>("id");
  const auto ranges = context.args().get<Ranges>("ranges");
  const auto cap = context.args().get<uint64_t>("cap");
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  return windows_answer(on_blocking_pool(context, [&, locked = reader_steps(**core)] {
    return chat_windows_of_edit(locked, edit_id, ranges, cap);
  }));
}

Result<Answer> edit_chat_overview(CommandContext& context) {
  const auto edit_id = context.args().get<int64_t>("id");
  const auto duration = context.args().get<double>("duration");
  const auto bins = context.args().get<uint64_t>("bins");
  const bool events = context.args().optional<bool>("events").value_or(true);
  return answer_json(
      db_blocking(context,
                  [&](LibraryDb& db) { return chat_overview_of_edit(db, edit_id, duration, bins, events); }),
      chat_overview_json);
}

// Back to pending, and the chat job woken: it downloads the chat afresh.
Result<Answer> retry_chat_command(CommandContext& context) {
  const auto vod_id = context.args().get<int64_t>("id");
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  auto retried = retry_chat({(*core)->library.mutex, (*core)->library.value}, (*core)->chat_job,
                            context.events(), vod_id);
  if (!retried) return fail(std::move(retried.error()));
  return Answer::null();
}

Result<Answer> get_timeline(CommandContext& context) {
  auto file = context.state<TimelineFile>();
  if (!file) return fail(file.error());
  return Answer::of(timeline_json(load_timeline((*file)->path)));
}

Result<Answer> set_timeline(CommandContext& context) {
  auto file = context.state<TimelineFile>();
  if (!file) return fail(file.error());
  // The reader checked the record before the body ran.
  auto timeline = timeline_from_json(context.args().json("timeline"));
  if (!timeline) return fail(timeline.error());
  std::lock_guard lock((*file)->save_lock);
  if (auto saved = save_timeline((*file)->path, *timeline); !saved)
    return fail(std::move(saved.error()).context("The timeline layers couldn't be saved"));
  return Answer::null();
}

}  // namespace

void register_chat_commands(CommandRegistry& registry) {
  register_record_reader("TermGroups", check_term_groups);
  register_record_reader("Timeline", check_timeline);
  registry.add("chat_windows", chat_windows);
  registry.add("chat_matches", chat_matches);
  registry.add("chat_overview", chat_overview);
  registry.add("chat_emotes", chat_emotes);
  registry.add("chat_word_emotes", chat_word_emotes);
  registry.add("emote", emote);
  registry.add("edit_chat_windows", edit_chat_windows);
  registry.add("edit_chat_overview", edit_chat_overview);
  registry.add("retry_chat", retry_chat_command);
  registry.add("get_timeline", get_timeline);
  registry.add("set_timeline", set_timeline);
}

}  // namespace wq
