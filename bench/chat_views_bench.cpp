// Times the page's four reads of a long VOD's chat through the chat
// commands, as the page calls them (the matches asked again, as the page
// does, and asked for the first time), on a library of a thousand VODs beside
// one 10-hour VOD of a million messages: each call alone (p50, p99, answer
// size and a digest of the answer, which speed work must leave as it was),
// then each one called over and over while `list_vods` is sent meanwhile,
// with the times `list_vods` waited for its answer. The program's anonymous
// memory is printed after the calls, as a large answer may leave it grown.
//
//   chat_views_bench [folder] [runs = 21]
//
// With a folder that already holds such a library, that library is read as
// it is; otherwise one is filled (in a temporary folder by default, removed
// afterwards) with the library benchmark's generator.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/synthetic_library.h"
#include "core/base/number_text.h"
#include "core/chat/chat_views.h"
#include "desktop/app_core/core_state.h"
#include "desktop/chat/chat_commands.h"
#include "desktop/chat/chat_match_answers.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/vod_library/adding_commands.h"

namespace {

using namespace wq;
using namespace wq::bench;
namespace fs = std::filesystem;

constexpr int OTHER_VODS = 1000;
constexpr long OTHER_MESSAGES = 2'000'000;
constexpr double LONG_SECONDS = 36'000;
constexpr int LONG_MARKS = 2000;
constexpr long LONG_MESSAGES = 1'000'000;
constexpr int EVERY_EVENT = 500;  // one message in this many becomes a sub, a gift or a tip

// FNV-1a, stable from build to build.
uint64_t digest_of(const std::string& text) {
  uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

long anonymous_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("RssAnon:")) return std::atol(line.c_str() + 8);
  return -1;
}

struct Figures {
  double p50 = 0, p99 = 0, max = 0;
};

Figures figures_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) {
    return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))];
  };
  return {at(0.5), at(0.99), times.back()};
}

int64_t fill_library(const LibraryPaths& paths) {
  std::mt19937 random(42);
  const auto start = Clock::now();
  LibraryDb db = must(open_library(paths), "open the library");
  const std::vector<int64_t> vods = insert_vods(db, OTHER_VODS, OTHER_VODS);
  auto shared = std::make_shared<LockedLibrary>(std::move(db));
  fill_chat(shared, vods, OTHER_VODS, OTHER_MESSAGES, random, OTHER_VODS);
  const LongVodCounts counts =
      write_long_vod(shared, paths.root / "ten-hours.mp4", LONG_SECONDS, LONG_MARKS, LONG_MESSAGES, random);
  // Subs, gifts and tips spread over the VOD, for the overview's events.
  must(shared->db.conn.run(
           "UPDATE chat SET kind = CASE id % 3 WHEN 0 THEN 'sub' WHEN 1 THEN 'gift' ELSE 'tip' "
           "END, amount = CASE id % 3 WHEN 2 THEN 5.0 END WHERE vod_id = ?1 AND id % ?2 = 0",
           counts.vod, EVERY_EVENT),
       "make events");
  std::printf("chat_views_bench: filled %d VODs with %ld messages and VOD %lld of %s s with %ld in %s s\n",
              OTHER_VODS, OTHER_MESSAGES, static_cast<long long>(counts.vod),
              fixed_decimal(LONG_SECONDS, 0).c_str(), LONG_MESSAGES,
              fixed_decimal(seconds_since(start), 0).c_str());
  return counts.vod;
}

// The answers as the plain statements give them, one statement each, for
// the digests to be checked against: the count, the grouped histogram and
// the events; the emotes of every message naming one; each group's matches
// sorted by the database; the windows with a separate count.
std::string reference_overview(LibraryDb& db, int64_t vod, double duration, uint64_t bins) {
  ChatOverview overview;
  overview.count = static_cast<uint32_t>(
      must(db.conn.query_int64("SELECT count(*) FROM chat WHERE vod_id = ?1", vod), "count").value_or(0));
  overview.histogram.assign(bins, 0);
  auto grouped = must(db.conn.prepare("SELECT CAST(time * ?2 / ?3 AS INTEGER) AS bin, count(*) FROM chat "
                                      "WHERE vod_id = ?1 GROUP BY bin"),
                      "prepare the histogram");
  must(grouped.bind_all(vod, static_cast<double>(bins), duration), "bind");
  while (must(grouped.step(), "histogram"))
    overview.histogram[std::clamp<int64_t>(grouped.column_int64(0), 0, static_cast<int64_t>(bins) - 1)] +=
        static_cast<uint32_t>(grouped.column_int64(1));
  overview.events = must(list_chat_events(db, vod), "events");
  return chat_overview_json(overview).dump();
}

std::string reference_emotes(LibraryDb& db, int64_t vod) {
  auto rows = must(db.conn.prepare(R"(SELECT parts FROM chat WHERE vod_id = ?1 AND parts LIKE '%"emote"%')"),
                   "prepare the emotes");
  must(rows.bind_all(vod), "bind");
  std::map<std::string, std::string> first_url;
  while (must(rows.step(), "emotes")) {
    const std::vector<ChatPart> parts = must(chat_parts_from_json(rows.column_text(0)), "read parts");
    for (const ChatPart& part : parts)
      if (part.type == ChatPart::Type::emote) first_url.try_emplace(part.name, part.url);
  }
  return chat_emotes_json({first_url.begin(), first_url.end()}).dump();
}

std::string reference_matches(LibraryDb& db, int64_t vod, const nlohmann::json& terms) {
  std::vector<std::vector<ChatHit>> groups;
  for (const nlohmann::json& group : terms)
    groups.push_back(must(search_vod_chat(db, vod, group.get<std::vector<std::string>>()), "search"));
  // Built as a value and written by the JSON library, as the answer was
  // before it was written straight as text.
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const std::vector<ChatHit>& hits : groups) {
    nlohmann::ordered_json group = nlohmann::ordered_json::array();
    for (const ChatHit& hit : hits) group.push_back({hit.id, hit.time});
    json.push_back(std::move(group));
  }
  return json.dump();
}

std::string reference_windows(LibraryDb& db, int64_t vod, const nlohmann::json& ranges, uint64_t cap) {
  const uint64_t kept = std::min(cap, MAX_CHAT_WINDOW_MESSAGES);
  std::vector<ChatWindow> windows;
  for (const nlohmann::json& range : ranges) {
    const double start = range[0], end = range[1];
    auto lines = must(db.conn.prepare("SELECT id FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3 "
                                      "ORDER BY time, id LIMIT ?4"),
                      "prepare a window");
    must(lines.bind_all(vod, start, end, static_cast<int64_t>(kept)), "bind");
    size_t read = 0;
    ChatWindow window;
    while (must(lines.step(), "window")) ++read;
    // The lines themselves are those of the command's own statement.
    window.messages = must(read_chat_window(db, vod, {{start, end}}, kept), "window")[0].messages;
    if (window.messages.size() != read)
      std::printf("reference window: %zu lines, not %zu\n", read, window.messages.size());
    window.total = read < kept
                       ? static_cast<uint32_t>(read)
                       : static_cast<uint32_t>(must(db.conn.query_int64("SELECT count(*) FROM chat WHERE "
                                                                        "vod_id = ?1 AND time >= ?2 AND "
                                                                        "time < ?3",
                                                                        vod, start, end),
                                                    "count")
                                                   .value_or(0));
    windows.push_back(std::move(window));
  }
  return chat_windows_json(windows).dump();
}

struct Call {
  std::string label;
  std::string name;
  nlohmann::json args;
  std::function<std::string(LibraryDb&)> reference;
  // Each call's first group gains a word of its own that no message holds:
  // the same answer, never kept from an earlier call.
  bool first_ask = false;
};

// A call's arguments for its n-th run.
nlohmann::json args_of(const Call& call, int run) {
  if (!call.first_ask) return call.args;
  nlohmann::json args = call.args;
  args["terms"][0].push_back("nowhere" + std::to_string(run));
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  const bool temporary = argc <= 1;
  const fs::path folder =
      temporary ? fs::temp_directory_path() / ("wq-chat-views-bench-" + std::to_string(::getpid()))
                : fs::path(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  const LibraryPaths paths = bench_library_paths(folder);
  int64_t vod = 0;
  if (!fs::exists(library_db_path(paths.app_data_dir))) {
    vod = fill_library(paths);
  } else {
    LibraryDb db = must(open_library(paths), "open the library");
    vod = must(db.conn.query_int64("SELECT vod_id FROM chat GROUP BY vod_id ORDER BY count(*) DESC LIMIT 1"),
               "find the long VOD")
              .value_or(0);
  }

  ManagedState state;
  state.manage(std::make_shared<CoreState>(paths, must(open_library(paths), "open the library"),
                                           must(open_library(paths), "open the reader"),
                                           must(open_library(paths), "open the search reader")));
  state.manage(std::make_shared<ChatMatchAnswers>());
  state.manage(std::make_shared<ChatMatchReaders>());
  LibraryDb reader = must(open_library(paths), "open the statements' reader");
  CommandRegistry registry;
  register_chat_commands(registry);
  register_adding_commands(registry);
  const auto call = [&](const std::string& name, const nlohmann::json& args) {
    CommandDispatcher dispatcher(registry, CommandEnv{&state, nullptr, nullptr, nullptr});
    // As text, as the page sends them: a positive number reads back as unsigned.
    Answer answer = testing::dispatched_answer(dispatcher, name, nlohmann::json::parse(args.dump()));
    if (answer.kind == Answer::Kind::error) {
      std::fprintf(stderr, "chat_views_bench: %s: %s\n", name.c_str(), answer.bytes.c_str());
      std::exit(1);
    }
    // The text the channel sends.
    return answer.bytes;
  };

  const auto& words = dictionary();
  const nlohmann::json terms = {
      {words[0]}, {words[1], words[2] + " " + words[0]}, {words[19'000]}, {"Kappa"}};
  const nlohmann::json whole = {{0, LONG_SECONDS}};
  const nlohmann::json eight = {{600, 660},     {4000, 4060.5}, {9000, 9030},   {12000.25, 12090},
                                {18000, 18060}, {24000, 24010}, {30000, 30060}, {35900, 36000}};
  const std::vector<Call> calls = {
      {"chat_emotes",
       "chat_emotes",
       {{"vodId", vod}},
       [&](LibraryDb& db) { return reference_emotes(db, vod); }},
      {"chat_overview 1000 bins",
       "chat_overview",
       {{"vodId", vod}, {"duration", LONG_SECONDS}, {"bins", 1000}},
       [&](LibraryDb& db) { return reference_overview(db, vod, LONG_SECONDS, 1000); }},
      {"chat_overview 10000 bins",
       "chat_overview",
       {{"vodId", vod}, {"duration", LONG_SECONDS - 0.7}, {"bins", 10000}},
       [&](LibraryDb& db) { return reference_overview(db, vod, LONG_SECONDS - 0.7, 10000); }},
      {"chat_matches 4 layers",
       "chat_matches",
       {{"vodId", vod}, {"terms", terms}},
       [&](LibraryDb& db) { return reference_matches(db, vod, terms); }},
      {"chat_matches, first ask",
       "chat_matches",
       {{"vodId", vod}, {"terms", terms}},
       [&](LibraryDb& db) { return reference_matches(db, vod, terms); },
       true},
      {"chat_windows whole, cap 1M",
       "chat_windows",
       {{"vodId", vod}, {"ranges", whole}, {"cap", 1'000'000}},
       [&](LibraryDb& db) { return reference_windows(db, vod, whole, 1'000'000); }},
      {"chat_windows 8 x cap 200",
       "chat_windows",
       {{"vodId", vod}, {"ranges", eight}, {"cap", 200}},
       [&](LibraryDb& db) { return reference_windows(db, vod, eight, 200); }},
  };

  const long memory_before = anonymous_kib();
  std::vector<double> alone_times;
  for (int i = 0; i < 21; ++i) {
    const auto start = Clock::now();
    call("list_vods", nlohmann::json::object());
    alone_times.push_back(seconds_since(start) * 1000);
  }
  const Figures list_alone = figures_of(alone_times);
  // For bench/chat_matches_channel.mjs, which asks the same through the channel.
  std::printf("chat_views_bench: the matches' terms %s\n", terms.dump().c_str());
  std::printf("chat_views_bench: VOD %lld; list_vods alone p50 %s ms, p99 %s ms\n",
              static_cast<long long>(vod), fixed_decimal(list_alone.p50, 2).c_str(),
              fixed_decimal(list_alone.p99, 2).c_str());
  std::printf("%-28s %9s %9s %11s %18s  %-11s %13s %13s %13s\n", "call", "p50 ms", "p99 ms", "bytes",
              "digest", "statements'", "statements ms", "list_vods p50", "list_vods max");
  for (const Call& c : calls) {
    int run = 0;
    std::string answer = call(c.name, args_of(c, run++));
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      const nlohmann::json args = args_of(c, run++);
      const auto start = Clock::now();
      answer = call(c.name, args);
      times.push_back(seconds_since(start) * 1000);
    }
    const Figures alone = figures_of(times);
    const auto reference_start = Clock::now();
    const std::string reference = c.reference(reader);
    const double reference_ms = seconds_since(reference_start) * 1000;

    // The call over and over on one thread while list_vods asks on this one.
    std::atomic<bool> done = false;
    std::thread repeating([&] {
      for (int i = 0; i < std::max(3, runs / 3); ++i) call(c.name, args_of(c, run + i));
      done = true;
    });
    std::vector<double> waits;
    while (!done) {
      const auto start = Clock::now();
      call("list_vods", nlohmann::json::object());
      waits.push_back(seconds_since(start) * 1000);
    }
    repeating.join();
    const Figures meanwhile = figures_of(waits);
    std::printf("%-28s %9s %9s %11zu %018llx  %-11s %13s %13s %13s\n", c.label.c_str(),
                fixed_decimal(alone.p50, 2).c_str(), fixed_decimal(alone.p99, 2).c_str(), answer.size(),
                static_cast<unsigned long long>(digest_of(answer)),
                reference == answer ? "same" : "DIFFERENT", fixed_decimal(reference_ms, 1).c_str(),
                fixed_decimal(meanwhile.p50, 2).c_str(), fixed_decimal(meanwhile.max, 2).c_str());
  }
  // The matches' parts apart: the rows read in one transaction, the same
  // read in steps with the lock let go between them (as the command reads),
  // and the answer's text written after it.
  {
    std::vector<double> rows_ms, stepped_ms, text_ms;
    std::mutex reader_lock;
    const LockedRead locked = [&](const std::function<Result<void>(LibraryDb&)>& step) {
      std::lock_guard lock(reader_lock);
      return step(reader);
    };
    const auto groups = must(chat_match_terms(terms.get<std::vector<std::vector<std::string>>>()), "terms");
    for (int i = 0; i < std::max(3, runs / 3); ++i) {
      auto start = Clock::now();
      const auto matches = must(match_chat_term_groups(reader, vod, groups), "match");
      rows_ms.push_back(seconds_since(start) * 1000);
      start = Clock::now();
      must(match_chat_term_groups(locked, vod, groups), "match in steps");
      stepped_ms.push_back(seconds_since(start) * 1000);
      start = Clock::now();
      // The layers' texts, as the command writes them: it sends them as they
      // lie, between the array's brackets and commas, and never joins them.
      const std::vector<std::string> texts = chat_match_group_texts(matches.groups);
      text_ms.push_back(seconds_since(start) * 1000);
    }
    std::printf("chat_matches apart: rows p50 %s ms (in steps %s ms), its JSON text p50 %s ms\n",
                fixed_decimal(figures_of(rows_ms).p50, 2).c_str(),
                fixed_decimal(figures_of(stepped_ms).p50, 2).c_str(),
                fixed_decimal(figures_of(text_ms).p50, 2).c_str());
  }
  std::printf("anonymous memory: %ld MiB before the calls, %ld MiB after\n", memory_before / 1024,
              anonymous_kib() / 1024);

  if (temporary) fs::remove_all(folder);
  return 0;
}
