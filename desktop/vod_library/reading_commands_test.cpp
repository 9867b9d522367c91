// The library order, transcript lines and captions through the command
// dispatcher on a real library.

#include "desktop/vod_library/reading_commands.h"

#include <gtest/gtest.h>

#include "core/vods/new_clip_row.h"
#include "core/vods/vod_info.h"
#include "core/vods/vod_rows.h"
#include "desktop/vod_library/testing/vod_library_commands.h"

namespace wq {
namespace {

using nlohmann::json;

class ReadingCommandsTest : public ::testing::Test {
 protected:
  int64_t add_vod(const std::string& platform_id) {
    VodInfo info;
    info.platform = "twitch";
    info.platform_id = platform_id;
    info.url = "https://www.twitch.tv/videos/" + platform_id;
    info.title = platform_id;
    return *insert_vod(info, commands.db());
  }
  // ASSERT_TRUE returns from this helper only, so a failed insert is reported but the calling test
  // runs on. `words` is JSON text, with "[]" for a line that has no word times.
  void add_line(int64_t vod, double start, double end, const std::string& text, const std::string& words,
                std::optional<std::string> speaker = std::nullopt) {
    ASSERT_TRUE(commands.db().conn.run(
        "INSERT INTO segments (vod_id, start, end, text, words, speaker) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        vod, start, end, text, words, speaker));
  }

  testing::VodLibraryCommands commands;
};

// Covers the order before anything was placed, after a rewrite, and after a refused one.
TEST_F(ReadingCommandsTest, ReorderIsReadBackFromANewConnection) {
  EXPECT_EQ(commands.call("library_order"), "[]");
  const int64_t a = add_vod("1");
  const int64_t b = add_vod("2");
  const int64_t edit = *new_clip_row(commands.db().conn, "Edit", std::nullopt);
  // With no positions stored, the edit made last leads and the newer VOD `b` comes before `a`.
  EXPECT_EQ(commands.json("library_order"),
            json::parse(R"([{"kind":"edit","id":)" + std::to_string(edit) + R"(},{"kind":"vod","id":)" +
                        std::to_string(b) + R"(},{"kind":"vod","id":)" + std::to_string(a) + "}]"));
  // The edit sits between the VODs, which neither creation order nor its reverse gives, so only
  // stored positions can produce it.
  const json order = {
      {{"kind", "vod"}, {"id", a}}, {{"kind", "edit"}, {"id", edit}}, {{"kind", "vod"}, {"id", b}}};
  EXPECT_EQ(commands.call("reorder_library", {{"items", order}}), "null");
  // What another connection (the command's read connection) sees after the commit.
  EXPECT_EQ(commands.json("library_order"), order);
  // "clip" is not a kind the item parser takes, so the call is refused; the read after it shows
  // that the stored order stayed.
  EXPECT_TRUE(commands.call("reorder_library", {{"items", {{{"kind", "clip"}, {"id", a}}}}})
                  .starts_with("! invalid args `items`"));
  EXPECT_EQ(commands.json("library_order"), order);
}

TEST_F(ReadingCommandsTest, TranscriptLinesAndCaptions) {
  const int64_t vod = add_vod("1");
  add_line(vod, 10, 11, "Hello, there.",
           R"([{"text":"Hello,","start":10,"end":10.4},{"text":"there.","start":10.5,"end":11}])", "Ann");
  // The outer spaces and the empty word list are deliberate input: both answers below must keep
  // the text as stored.
  add_line(vod, 70, 71, "  bare ", "[]");
  // An empty speaker, unlike the missing one on the line before, must come back as a key.
  add_line(vod, 130, 131, "later", "[]", "");
  auto starts = [&](const json& args) {
    std::vector<double> list;
    for (const json& line : commands.json("transcript", args)) list.push_back(line["start"]);
    return list;
  };
  EXPECT_EQ(starts({{"vodId", vod}}), (std::vector<double>{10, 70, 130}));
  // A null `to` counts as left out, so the range stays open at the end.
  EXPECT_EQ(starts({{"vodId", vod}, {"from", 60}, {"to", nullptr}}), (std::vector<double>{70, 130}));
  EXPECT_EQ(starts({{"vodId", vod}, {"from", 60}, {"to", 120}}), (std::vector<double>{70}));
  // Were `to` applied without `from`, 20 would drop the lines at 70 and 130.
  EXPECT_EQ(starts({{"vodId", vod}, {"to", 20}}), (std::vector<double>{10, 70, 130}));
  // Compared as text, which also fixes the key order, the missing speaker key and whole numbers
  // printed as 70.0.
  EXPECT_EQ(commands.call("transcript", {{"vodId", vod}, {"from", 60}, {"to", 80}}),
            R"([{"start":70.0,"end":71.0,"text":"  bare "}])");
  EXPECT_EQ(commands.json("transcript", {{"vodId", vod}})[0]["speaker"], "Ann");
  EXPECT_EQ(commands.json("transcript", {{"vodId", vod}})[2]["speaker"], "");

  // Each caption here stays up 0.6 past its line's end, such as 11 to 11.6, and the two lines
  // without words still get one from their text.
  EXPECT_EQ(commands.call("captions", {{"vodId", vod}}),
            R"([{"start":10.0,"end":11.6,"text":"Hello, there."},{"start":70.0,"end":71.6,"text":"  bare "},)"
            R"({"start":130.0,"end":131.6,"text":"later"}])");
  // An id without a VOD gives an empty list, not an error.
  EXPECT_EQ(commands.call("captions", {{"vodId", 999}}), "[]");
}

}  // namespace
}  // namespace wq
