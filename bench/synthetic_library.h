#pragma once
// The synthetic library of the benchmark programs: VODs with Zipf-distributed
// transcript words (12 to a line, 10,000 an hour) written as the transcription
// worker stores them, and chat written through the chat store in slices.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/chat/chat_rows.h"
#include "core/chat/chat_store.h"
#include "core/store/library_db.h"
#include "core/store/locked_library.h"
#include "core/store/transaction_scope.h"
#include "core/transcription/words_json.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/vod_rows.h"

namespace wq::bench {

using Clock = std::chrono::steady_clock;

constexpr int VODS = 100;
constexpr int WORDS_PER_HOUR = 10'000;
constexpr int WORDS_PER_SEGMENT = 12;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] inline void die(const std::string& what, const Error& error) {
  std::fprintf(stderr, "bench: %s: %s\n", what.c_str(), error.text().c_str());
  std::exit(1);
}

template <typename T>
T must(Result<T> result, const char* what) {
  if (!result) die(what, result.error());
  return std::move(*result);
}
inline void must(Result<void> result, const char* what) {
  if (!result) die(what, result.error());
}

// The library paths of a benchmark's folder ("config" and "data" in it,
// made when missing).
inline LibraryPaths bench_library_paths(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "config");
  std::filesystem::create_directories(folder / "data");
  return LibraryPaths{folder / "config", folder / "data", std::nullopt};
}

inline const std::vector<std::string>& dictionary() {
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
inline const std::string& pick_word(std::mt19937& random) {
  const auto& words = dictionary();
  const double u = std::uniform_real_distribution<double>(0, 1)(random);
  const auto index = static_cast<size_t>(std::pow(static_cast<double>(words.size()), u)) - 1;
  return words[std::min(index, words.size() - 1)];
}

// `hours` of transcript are shared by `count` VODs here and in the fills below.
inline std::vector<int64_t> insert_vods(LibraryDb& db, double hours, int count = VODS) {
  std::vector<int64_t> vods;
  for (int i = 0; i < count; ++i) {
    VodInfo info;
    info.platform = "twitch";
    info.platform_id = std::to_string(1'000'000 + i);
    info.url = "https://www.twitch.tv/videos/" + info.platform_id;
    info.title = "Stream " + std::to_string(i);
    info.channel = "channel" + std::to_string(i % 7);
    info.duration = hours / count * 3600;
    vods.push_back(must(insert_vod(info, db), "insert a VOD"));
    // Made-up VODs: the chat job must never ask Twitch for their chat.
    must(set_chat_state(db, vods.back(), ChatState::done, std::nullopt), "mark the chat as fetched");
  }
  return vods;
}

struct TranscriptCounts {
  long segments = 0;
  long words = 0;
};

// Each VOD's lines in transactions of about a thousand lines, as the
// transcription worker stores a stretch's output.
inline TranscriptCounts fill_transcripts(LibraryDb& db, const std::vector<int64_t>& vods, double hours,
                                         std::mt19937& random, int count = VODS) {
  TranscriptCounts counts;
  const double hours_per_vod = hours / count;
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
                   ++counts.segments;
                   counts.words += static_cast<long>(words.size());
                 }
                 return {};
               }),
           "insert transcript lines");
    }
    must(insert_done_stretch(db, vod, 0, std::nullopt, std::string("parakeet-tdt-0.6b-v3-int8wo")),
         "insert a stretch");
  }
  return counts;
}

// Slices of 1000 messages through the chat store, as the downloads do.
inline void fill_chat(const std::shared_ptr<LockedLibrary>& shared, const std::vector<int64_t>& vods,
                      double hours, long messages, std::mt19937& random, int count = VODS) {
  const double hours_per_vod = hours / count;
  const long per_vod = messages / count;
  for (int64_t vod : vods) {
    ChatStore store{vod, handle_of(*shared), {}, {}};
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
}

}  // namespace wq::bench
