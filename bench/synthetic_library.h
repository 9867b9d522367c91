#pragma once
// The synthetic library of the benchmark programs: VODs with Zipf-distributed
// transcript words (12 to a line, 10,000 an hour) written as the transcription
// worker stores them, chat written through the chat store in slices, and one
// long VOD of a local file with its peaks file and its marks.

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

#include "core/base/flicks.h"
#include "core/chat/chat_rows.h"
#include "core/chat/chat_store.h"
#include "core/clips/clip_rows.h"
#include "core/marks/clip_marks.h"
#include "core/media/peaks.h"
#include "core/store/library_db.h"
#include "core/store/locked_library.h"
#include "core/store/paths.h"
#include "core/store/segment_edges.h"
#include "core/store/transaction_scope.h"
#include "core/transcripts/words_json.h"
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
                 return refresh_segment_edges(db.conn);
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
    // A download writes only into a VOD whose chat isn't done yet; the made-up
    // VODs are marked done again once their chat is in.
    {
      std::lock_guard guard(shared->lock);
      must(set_chat_state(shared->db, vod, ChatState::pending, std::nullopt), "mark the chat as downloading");
    }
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
    std::lock_guard guard(shared->lock);
    must(set_chat_state(shared->db, vod, ChatState::done, std::nullopt), "mark the chat as fetched");
  }
}

// Sound levels a tenth of a second apart that rise and fall like speech,
// with pauses.
inline std::vector<uint8_t> speech_levels(double seconds, std::mt19937& random) {
  std::vector<uint8_t> levels(static_cast<size_t>(seconds * 10));
  double level = 0.5;
  for (uint8_t& byte : levels) {
    level = std::clamp(level + std::uniform_real_distribution<double>(-0.12, 0.12)(random), 0.05, 0.95);
    const bool pause = random() % 23 == 0;
    byte = static_cast<uint8_t>(pause ? 8 : level * 255);
  }
  return levels;
}

struct LongVodCounts {
  int64_t vod = 0;
  int user_marks = 0;
  int imported_marks = 0;
};

// One long VOD of a local media file, `seconds` long: its transcript, a done
// stretch, its peaks file, `marks` marks and `messages` chat messages. The
// marks come in blocks of ten spread evenly: four cuts, a chapter and a
// highlight of the user's (through the mark commands' own function), an
// imported chapter (every other one with an icon) and three imported
// highlights close together with categories, the first over a range with a
// note and its cast, as the annotations import stores them.
inline LongVodCounts write_long_vod(const std::shared_ptr<LockedLibrary>& shared, const std::filesystem::path& media,
                                    double seconds, int marks, long messages, std::mt19937& random) {
  LibraryDb& db = shared->db;
  VodInfo info;
  info.platform = "local";
  info.platform_id = media.string();
  info.url = media.string();
  info.title = media.stem().string();
  info.duration = seconds;
  LongVodCounts counts;
  const int64_t vod = counts.vod = must(insert_vod(info, db), "insert the long VOD");
  must(db.conn.run("UPDATE vods SET source_path = ?2 WHERE id = ?1", vod, media.string()), "set its file");
  must(set_chat_state(db, vod, ChatState::done, std::nullopt), "mark its chat as fetched");
  fill_transcripts(db, {vod}, seconds / 3600, random, 1);
  must(write_peaks(peaks_dir(db.paths.root), vod, speech_levels(seconds, random)), "write its peaks");

  const int64_t whole = must(whole_clip_of_vod(db, vod), "find its whole clip").value_or(0);
  static const char* const categories[] = {"funny", "hype", "clutch", "fail", "wholesome", "lore"};
  const int blocks = (marks + 9) / 10;
  const double block = seconds / std::max(1, blocks);
  int made = 0;
  auto user = [&](const char* kind, double at, std::optional<std::string> text) {
    if (made++ >= marks) return;
    must(add_vod_mark(db, vod, kind, at, text), "add a mark");
    ++counts.user_marks;
  };
  // `end` 0 is a mark without an end.
  auto imported = [&](const char* kind, double at, double end, std::optional<std::string> text,
                      std::optional<std::string> category, std::optional<std::string> note,
                      std::optional<std::string> icon, std::optional<std::string> people) {
    if (made++ >= marks) return;
    const std::optional<int64_t> end_at =
        end > 0 ? std::optional<int64_t>(flicks_from_seconds(end)) : std::optional<int64_t>();
    must(db.conn.run("INSERT INTO marks (clip_id, vod_id, kind, at, text, end_at, category, note, source, "
                     "people, icon, imported_as, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                     "'annotations', ?9, ?10, ?11, 0)",
                     whole, vod, kind, flicks_from_seconds(at), text, end_at, category, note, people, icon,
                     std::string(kind) + "-" + std::to_string(made)),
         "add an imported mark");
    ++counts.imported_marks;
  };
  must(in_transaction(db.conn, sql::TransactionKind::immediate, [&]() -> Result<void> {
         for (int b = 0; b < blocks; ++b) {
           const double base = b * block;
           const std::string n = std::to_string(b + 1);
           for (double share : {0.05, 0.2, 0.45, 0.7}) user("cut", base + share * block, std::nullopt);
           user("chapter", base + 0.1 * block, b % 2 ? std::optional<std::string>() : "Chapter " + n);
           user("highlight", base + 0.3 * block, b % 3 ? std::optional<std::string>() : "Moment " + n);
           imported("chapter", base + 0.55 * block, 0, "Part " + n, std::nullopt, std::nullopt,
                    b % 2 ? std::optional<std::string>() : "🎮", std::nullopt);
           const double group = base + 0.8 * block;
           for (int h = 0; h < 3; ++h) {
             const double at = group + h * seconds * 0.001;
             const double end = h == 0 ? at + block * 0.1 : 0;
             imported("highlight", at, end, h == 0 ? std::optional<std::string>("Big moment " + n) : std::nullopt,
                      categories[(b + h) % 6], h == 0 ? std::optional<std::string>("Everyone saw it coming") : std::nullopt,
                      std::nullopt, h == 0 ? std::optional<std::string>(R"(["Ann","Bo"])") : std::nullopt);
           }
         }
         return {};
       }),
       "add the marks");
  fill_chat(shared, {vod}, seconds / 3600, messages, random, 1);
  return counts;
}

}  // namespace wq::bench
