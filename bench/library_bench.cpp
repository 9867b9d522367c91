// Fills a library with synthetic transcript and chat and prints insert
// throughput and the time of the listing and per-VOD read queries.
//
//   library_bench [hours of transcript = 1000] [chat messages = 5000000] [folder]
//
// By default a temporary folder is used and removed afterwards. The library
// is written through the same statements and row operations the program uses.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/chat/chat_rows.h"
#include "core/chat/chat_store.h"
#include "core/store/library_db.h"
#include "core/vods/stretch_rows.h"
#include "core/store/transaction_scope.h"
#include "core/vods/vod_rows.h"
#include "core/transcription/words_json.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace wq;

constexpr int VODS = 100;
constexpr int WORDS_PER_HOUR = 10'000;
constexpr int WORDS_PER_SEGMENT = 12;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what, const Error& error) {
  std::fprintf(stderr, "library_bench: %s: %s\n", what.c_str(), error.text().c_str());
  std::exit(1);
}

template <typename T>
T must(Result<T> result, const char* what) {
  if (!result) die(what, result.error());
  return std::move(*result);
}
void must(Result<void> result, const char* what) {
  if (!result) die(what, result.error());
}

const std::vector<std::string>& dictionary() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    std::mt19937 random(1);
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 20'000; ++i) {
      std::string word;
      const int length = 2 + static_cast<int>(random() % 8);
      for (int j = 0; j < length; ++j) word += letters[random() % letters.size()];
      list.push_back(word);
    }
    return list;
  }();
  return words;
}

// Zipf-like picks, so a few words are common and most are rare, as in speech.
const std::string& pick_word(std::mt19937& random) {
  const auto& words = dictionary();
  const double u = std::uniform_real_distribution<double>(0, 1)(random);
  const auto index = static_cast<size_t>(std::pow(static_cast<double>(words.size()), u)) - 1;
  return words[std::min(index, words.size() - 1)];
}

template <typename F>
double median_seconds(int runs, F&& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 1000.0;
  const long chat_messages = argc > 2 ? std::atol(argv[2]) : 5'000'000;
  const bool temporary = argc <= 3;
  std::filesystem::path folder =
      temporary ? std::filesystem::temp_directory_path() / ("wq-library-bench-" + std::to_string(::getpid()))
                : std::filesystem::path(argv[3]);
  std::filesystem::create_directories(folder / "config");
  std::filesystem::create_directories(folder / "data");
  LibraryPaths paths{folder / "config", folder / "data", std::nullopt};
  LibraryDb db = must(open_library(paths), "open the library");

  std::mt19937 random(42);
  const double hours_per_vod = hours / VODS;
  std::vector<int64_t> vods;
  for (int i = 0; i < VODS; ++i) {
    VodInfo info;
    info.platform = "twitch";
    info.platform_id = std::to_string(1'000'000 + i);
    info.url = "https://www.twitch.tv/videos/" + info.platform_id;
    info.title = "Stream " + std::to_string(i);
    info.channel = "channel" + std::to_string(i % 7);
    info.duration = hours_per_vod * 3600;
    vods.push_back(must(insert_vod(info, db), "insert a VOD"));
  }

  // Transcript: each VOD's lines in transactions of about a thousand lines,
  // as the transcription worker stores a stretch's output.
  long segments = 0, words_written = 0;
  const auto transcript_start = Clock::now();
  for (int64_t vod : vods) {
    const long vod_words = static_cast<long>(hours_per_vod * WORDS_PER_HOUR);
    const double seconds_per_word = 3600.0 / WORDS_PER_HOUR;
    long written = 0;
    while (written < vod_words) {
      must(in_transaction(
               db.conn, sql::TransactionKind::immediate,
               [&]() -> Result<void> {
                 for (int line = 0; line < 1000 && written < vod_words; ++line) {
                   std::vector<Word> words;
                   std::string text;
                   for (int w = 0; w < WORDS_PER_SEGMENT && written < vod_words; ++w, ++written) {
                     const double start = written * seconds_per_word;
                     words.push_back({" " + pick_word(random), start, start + seconds_per_word * 0.8});
                     text += words.back().text;
                   }
                   auto run = db.conn.run(
                       "INSERT INTO segments (vod_id, start, end, text, words, speaker) VALUES (?1, ?2, ?3, "
                       "?4, ?5, ?6)",
                       vod, words.front().start, words.back().end, text.substr(1), words_to_json(words),
                       std::optional<std::string>());
                   if (!run) return run;
                   ++segments;
                   words_written += static_cast<long>(words.size());
                 }
                 return {};
               }),
           "insert transcript lines");
    }
    must(insert_done_stretch(db, vod, 0, std::nullopt, std::string("parakeet-tdt-0.6b-v3-int8wo")),
         "insert a stretch");
  }
  const double transcript_seconds = seconds_since(transcript_start);

  // Chat: slices of 1000 messages through the chat store, as the downloads do.
  auto shared = std::make_shared<LockedLibrary>(std::move(db));
  const auto chat_start = Clock::now();
  const long per_vod = chat_messages / VODS;
  for (int64_t vod : vods) {
    ChatStore store{vod, shared, {}, {}};
    std::vector<double> slices;
    for (long sent = 0; sent < per_vod;) {
      std::vector<ChatMessage> slice;
      for (int i = 0; i < 1000 && sent < per_vod; ++i, ++sent) {
        ChatMessage message;
        message.time = static_cast<double>(sent) * hours_per_vod * 3600 / static_cast<double>(per_vod);
        message.author = "viewer" + std::to_string(random() % 5000);
        std::string text;
        for (int w = 1 + static_cast<int>(random() % 6); w > 0; --w) text += pick_word(random) + " ";
        message.parts = {ChatPart::text_part(text)};
        if (random() % 10 == 0)
          message.parts.push_back(ChatPart::emote("Kappa", "https://emotes.example/kappa"));
        slice.push_back(std::move(message));
      }
      slices.push_back(slice.back().time);
      must(save_chat_slice(store, slice, slices), "save a chat slice");
    }
  }
  const double chat_seconds = seconds_since(chat_start);
  LibraryDb& library = shared->db;
  const long chat_rows =
      static_cast<long>(library.conn.query_int64("SELECT count(*) FROM chat")->value_or(0));

  std::printf("library_bench: %d VODs, %.0f hours of transcript, %ld words in %ld lines, %ld chat messages\n",
              VODS, hours, words_written, segments, chat_rows);
  std::printf(
      "transcript insert: %.1f s, %.0f lines/s, %.0f words/s (lines, words JSON and full-text index)\n",
      transcript_seconds, segments / transcript_seconds, words_written / transcript_seconds);
  std::printf("chat insert: %.1f s, %.0f messages/s (slices of 1000 through the chat store)\n", chat_seconds,
              chat_rows / chat_seconds);

  const double list_time = median_seconds(5, [&] { must(list_library_vods(library), "list the library"); });
  std::printf("list_library_vods (%d VODs, the list_vods query): median %.2f ms\n", VODS, list_time * 1000);
  const double get_time = median_seconds(101, [&] { must(get_vod(library, vods[50]), "read a VOD"); });
  std::printf("get_vod: median %.3f ms\n", get_time * 1000);
  const double lines_time =
      median_seconds(21, [&] { must(read_transcript_lines(library, vods[10], 1800, 2400.0), "read lines"); });
  std::printf("read_transcript_lines (10 minutes): median %.3f ms\n", lines_time * 1000);
  const double window_time = median_seconds(21, [&] {
    must(read_chat_window(library, vods[20], {{600, 660}, {1200, 1260}, {1800, 1860}}, 200),
         "read chat windows");
  });
  std::printf("read_chat_window (3 windows, cap 200): median %.3f ms\n", window_time * 1000);
  const std::string common = dictionary()[0], rare = dictionary()[5000];
  const double search_common =
      median_seconds(11, [&] { must(search_vod_chat(library, vods[30], {common}), "search"); });
  const double search_rare =
      median_seconds(11, [&] { must(search_vod_chat(library, vods[30], {rare}), "search"); });
  std::printf("search_vod_chat: common word median %.2f ms, rare word median %.2f ms\n", search_common * 1000,
              search_rare * 1000);
  const auto optimize_start = Clock::now();
  must(optimize_search_index(library), "optimize the full-text index");
  std::printf("optimize_search_index: %.1f s\n", seconds_since(optimize_start));
  std::printf(
      "database size: %.0f MiB\n",
      static_cast<double>(std::filesystem::file_size(library_db_path(paths.app_data_dir))) / (1 << 20));

  shared.reset();
  if (temporary) std::filesystem::remove_all(folder);
  return 0;
}
