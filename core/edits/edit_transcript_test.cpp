// An edit's transcript lines and captions in edit time: a segment cut by the
// piece's range keeps the words whose middles play, a segment inside keeps
// its own text, a struck range splits a line, and captions never overlap.

#include "core/edits/edit_transcript.h"

#include <gtest/gtest.h>

#include "core/base/flicks.h"
#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

std::string words_json(const std::vector<std::tuple<std::string, double, double>>& words) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [text, start, end] : words)
    out.push_back({{"text", text}, {"start", start}, {"end", end}});
  return out.dump();
}

class EditTranscriptTest : public ::testing::Test {
 protected:
  EditTranscriptTest() {
    vod = library.add_vod("talk");
    // 95 to 105 with a word a second; 106 to 108 stored with its own text.
    std::vector<std::tuple<std::string, double, double>> words;
    for (int i = 0; i < 10; ++i) words.emplace_back("w" + std::to_string(95 + i), 95 + i, 96 + i);
    segment(95, 105, "w95 to w104", words);
    segment(106, 108, "Stored text.", {{"stored", 106, 107}, {"text.", 107, 108}});
  }
  void segment(double start, double end, const std::string& text,
               const std::vector<std::tuple<std::string, double, double>>& words) {
    library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?3, ?4, ?5)", vod,
                 start, end, text, words_json(words));
  }

  testing::ModelLibrary library;
  int64_t vod = 0;
};

TEST_F(EditTranscriptTest, LinesInEditTime) {
  const int64_t edit = library.new_edit();
  library.piece(edit, vod, 100, 110);
  auto lines = edit_transcript_lines(library.db(), edit);
  ASSERT_TRUE(lines) << lines.error().text();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].text, "w100 w101 w102 w103 w104");
  EXPECT_EQ((*lines)[0].start, 0);
  EXPECT_EQ((*lines)[0].end, 5);
  EXPECT_EQ((*lines)[1].text, "Stored text.");
  EXPECT_EQ((*lines)[1].start, 6);

  // A struck second in the middle splits the line; the second part follows on.
  const int64_t struck = library.new_edit();
  library.piece(struck, vod, 100, 110, 0, std::nullopt,
                "[[" + std::to_string(flicks_from_seconds(102)) + "," +
                    std::to_string(flicks_from_seconds(103)) + "]]");
  lines = edit_transcript_lines(library.db(), struck);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[0].text, "w100 w101");
  EXPECT_EQ((*lines)[1].text, "w103 w104");
  EXPECT_EQ((*lines)[1].start, 2);

  EXPECT_EQ(edit_transcript_lines(library.db(), library.new_edit())->size(), 0u);
  EXPECT_EQ(edit_captions(library.db(), 999)->size(), 0u);
}

TEST_F(EditTranscriptTest, CaptionsDoNotOverlapAcrossACut) {
  // Two ranges that touch in edit time: 100 to 105 then 106 to 108.
  const int64_t edit = library.new_edit();
  library.piece(edit, vod, 100, 105, 0);
  library.piece(edit, vod, 106, 108, 1);
  auto captions = edit_captions(library.db(), edit);
  ASSERT_TRUE(captions) << captions.error().text();
  ASSERT_GE(captions->size(), 2u);
  for (size_t i = 0; i + 1 < captions->size(); ++i) {
    EXPECT_LE((*captions)[i].end, (*captions)[i + 1].start);
    EXPECT_LE((*captions)[i].start, (*captions)[i].end);
  }
  EXPECT_EQ(captions->front().start, 0);
  EXPECT_EQ(captions->back().text, "stored text.");
  // The last caption keeps what caption splitting gave it, within its range.
  EXPECT_LE(captions->back().end, 7);
  EXPECT_GT(captions->back().end, 6.9);
}

}  // namespace
}  // namespace wq
