// Writes, deletes and re-transcribes segments and chat through the row
// operations, then checks that the full-text tables answer exactly what the
// rows hold: every term's matches and the vocabulary's row counts.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "core/base/fold_text.h"
#include "core/chat/chat_rows.h"
#include "core/chat/chat_store.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

using testing::RowLibrary;

const std::vector<std::string> vocabulary = {"alpha",   "Bravo", "café",  "delta", "ÉCHO",
                                             "foxtrot", "golf",  "hôtel", "india", "juliett",
                                             "kilo",    "lima",  "naïve", "straße"};

std::string random_text(std::mt19937& random) {
  std::uniform_int_distribution<size_t> pick(0, vocabulary.size() - 1), count(1, 6);
  std::string text;
  for (size_t i = count(random); i > 0; --i) text += vocabulary[pick(random)] + (i > 1 ? ", " : "!");
  return text;
}

// term -> ids of the rows whose text holds it, computed from the rows themselves.
std::map<std::string, std::set<int64_t>> expected_index(sql::Connection& conn, const std::string& table) {
  std::map<std::string, std::set<int64_t>> index;
  auto statement = conn.prepare("SELECT id, text FROM " + table);
  while (*statement->step())
    for (const std::string& word : fold_text(statement->column_text(1)))
      index[word].insert(statement->column_int64(0));
  return index;
}

void expect_index_matches_rows(sql::Connection& conn, const std::string& table) {
  SCOPED_TRACE(table);
  const std::string fts = table + "_fts";
  ASSERT_TRUE(conn.execute("INSERT INTO " + fts + " (" + fts + ", rank) VALUES ('integrity-check', 1)"));
  const auto expected = expected_index(conn, table);
  std::map<std::string, int64_t> vocabulary_rows;
  auto vocab = conn.prepare("SELECT term, doc FROM " + table + "_vocab");
  while (*vocab->step()) vocabulary_rows[vocab->column_text(0)] = vocab->column_int64(1);
  std::map<std::string, int64_t> expected_rows;
  for (const auto& [term, ids] : expected) expected_rows[term] = static_cast<int64_t>(ids.size());
  EXPECT_EQ(vocabulary_rows, expected_rows);
  for (const std::string& word : vocabulary) {
    const std::string term = fold_text(word).front();
    std::set<int64_t> found;
    auto match = conn.prepare("SELECT rowid FROM " + fts + " WHERE " + fts + " MATCH ?1");
    ASSERT_TRUE(match->bind_all("\"" + term + "\""));
    while (*match->step()) found.insert(match->column_int64(0));
    const auto wanted = expected.find(term);
    EXPECT_EQ(found, wanted == expected.end() ? std::set<int64_t>() : wanted->second) << term;
  }
}

TEST(FullTextConsistency, IndexesFollowEveryWriteAndDelete) {
  RowLibrary library;
  std::mt19937 random(7);
  std::vector<int64_t> vods;
  for (int i = 0; i < 3; ++i) vods.push_back(library.add_vod("v" + std::to_string(i)));

  library.exec("BEGIN");
  for (int64_t vod : vods) {
    for (int line = 0; line < 120; ++line)
      library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?2 + 1, ?3, '[]')",
                   vod, line * 2.0, random_text(random));
    std::vector<ChatMessage> messages;
    for (int i = 0; i < 300; ++i) {
      ChatMessage message;
      message.time = i;
      message.author = "a";
      message.parts = {ChatPart::text_part(random_text(random)), ChatPart::emote("kilo", "https://e/k")};
      messages.push_back(std::move(message));
    }
    ASSERT_TRUE(insert_chat_messages(library.db(), vod, messages));
  }
  library.exec("COMMIT");
  expect_index_matches_rows(library.conn(), "segments");
  expect_index_matches_rows(library.conn(), "chat");

  // Re-transcribe a range of the first VOD: its lines are deleted and new ones written.
  library.exec("BEGIN");
  library.exec("DELETE FROM segments WHERE vod_id = ?1 AND start >= 20 AND start < 120", vods[0]);
  for (int line = 10; line < 60; ++line)
    library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?2 + 1, ?3, '[]')",
                 vods[0], line * 2.0, "lima " + random_text(random));
  library.exec("COMMIT");
  // Erase the second VOD's transcript in batches, and some of the third's chat.
  while (delete_vod_rows_batch(library.db(), "segments", vods[1], 333).value() > 0) {
  }
  LockedLibrary other(library.open_again());
  ChatStore store{vods[2], handle_of(other), {}, {}};
  ASSERT_TRUE(delete_chat_range(store, 50, 150));
  ChatMessage message;
  message.time = 70;
  message.author = "b";
  message.parts = {ChatPart::text_part("naïve alpha")};
  ASSERT_TRUE(save_chat_slice(store, {message}, {0}));
  ChatStore second{vods[1], store.library, {}, {}};
  ASSERT_TRUE(delete_vod_chat(second));
  expect_index_matches_rows(library.conn(), "segments");
  expect_index_matches_rows(library.conn(), "chat");

  // Deleting a whole VOD removes its rows and their terms through the cascades.
  ASSERT_TRUE(delete_vod_row(library.db(), vods[0]));
  ASSERT_TRUE(optimize_search_index(library.db()));
  expect_index_matches_rows(library.conn(), "segments");
  expect_index_matches_rows(library.conn(), "chat");
  EXPECT_EQ(library.scalar("SELECT count(*) FROM segments WHERE vod_id = ?1", vods[0]), 0);
}

// The indexes cut text exactly as the search folds it, in every script: each
// folded word of a line finds that line, in transcripts and in chat.
TEST(FullTextConsistency, IndexFoldsLikeTheSearch) {
  RowLibrary library;
  const int64_t vod = library.add_vod("v");
  const std::vector<std::string> lines = {
      "안녕하세요 여러분",       // Hangul: the fold decomposes syllables into jamo
      "नमस्ते दुनिया हिन्दी",        // Devanagari: marks inside words are dropped
      "مرحبا بالعالم",           // Arabic
      "Crème brûlée à la CAFÉ",  // accented Latin
      "gg 😀🔥 wp",                // emoji vanish
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?2 + 1, ?3, '[]')",
                 vod, static_cast<double>(i), lines[i]);
    library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, ?2, 'a', ?3, '[]')", vod,
                 static_cast<double>(i), lines[i]);
  }
  for (const std::string table : {"segments", "chat"}) {
    for (size_t i = 0; i < lines.size(); ++i) {
      for (const std::string& word : fold_text(lines[i])) {
        auto match =
            library.conn().prepare("SELECT rowid FROM " + table + "_fts WHERE " + table + "_fts MATCH ?1");
        ASSERT_TRUE(match && match->bind_all("\"" + word + "\""));
        std::set<int64_t> found;
        while (*match->step()) found.insert(match->column_int64(0));
        EXPECT_EQ(found, (std::set<int64_t>{static_cast<int64_t>(i) + 1})) << table << " " << word;
      }
    }
    // A prefix of a decomposed Hangul word and a typed Devanagari prefix find their lines too.
    for (const auto& [typed, line] : std::vector<std::pair<std::string, int64_t>>{{"안녕", 1}, {"नमस", 2}}) {
      auto match =
          library.conn().prepare("SELECT rowid FROM " + table + "_fts WHERE " + table + "_fts MATCH ?1");
      ASSERT_TRUE(match && match->bind_all("\"" + fold_text(typed).front() + "\"*"));
      ASSERT_TRUE(*match->step()) << table << " " << typed;
      EXPECT_EQ(match->column_int64(0), line);
    }
  }
  expect_index_matches_rows(library.conn(), "segments");
  expect_index_matches_rows(library.conn(), "chat");
}

}  // namespace
}  // namespace wq
