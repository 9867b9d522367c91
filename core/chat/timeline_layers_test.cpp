#include "core/chat/timeline_layers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// What load_timeline answers (compact) and prints, for a file's text.
struct Loaded {
  std::string answer;
  std::string printed;
};

Loaded load(const std::filesystem::path& path) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* diagnostics = open_memstream(&buffer, &size);
  const Timeline timeline = load_timeline(path, diagnostics);
  std::fclose(diagnostics);
  Loaded loaded{timeline_json(timeline).dump(), std::string(buffer, size)};
  std::free(buffer);
  return loaded;
}

const std::string DEFAULTS =
    R"({"layers":[{"id":"laughter","name":"Laughter","color":"#f59e0b","terms":[{"text":"KEKW","emote":null},)"
    R"({"text":"LUL","emote":null},{"text":"OMEGALUL","emote":null},{"text":"LMAO","emote":null},)"
    R"({"text":"LOL","emote":null},{"text":"ICANT","emote":null}],"visible":true,"channel":null},)"
    R"({"id":"hype","name":"Hype","color":"#ec4899","terms":[{"text":"Pog","emote":null},)"
    R"({"text":"PogChamp","emote":null},{"text":"POGGERS","emote":null},{"text":"PogU","emote":null},)"
    R"({"text":"W","emote":null}],"visible":false,"channel":null},{"id":"clip","name":"Clip it",)"
    R"("color":"#ef4444","terms":[{"text":"clip","emote":null},{"text":"clipped","emote":null},)"
    R"({"text":"clip it","emote":null}],"visible":false,"channel":null}],"events":[],)"
    R"("marks":{"user":true,"imported":true}})";

const std::string NO_EXTRAS = R"("events":[],"marks":{"user":true,"imported":true}})";
const std::string ONE_LAYER =
    R"({"id":"x","name":"X","color":"red","terms":[{"text":"a","emote":null}],"visible":true,"channel":null})";

TEST(TimelineLayers, NoFileGivesTheDefaultsSilentlyAndWritesNothing) {
  TempDir home;
  const auto path = home / "layers.json";
  EXPECT_EQ(load(path).answer, DEFAULTS);
  EXPECT_EQ(load(path).printed, "");
  EXPECT_FALSE(std::filesystem::exists(path));
  // A folder in its place cannot be read either.
  std::filesystem::create_directory(path);
  EXPECT_EQ(load(path).answer, DEFAULTS);
  EXPECT_EQ(load(path).printed, "");
}

TEST(TimelineLayers, ReadsWhatTheFileHolds) {
  struct Case {
    std::string text;
    std::string answer;
  };
  const std::string layer = R"({"id":"x","name":"X","color":"red","terms":[{"text":"a"}],"visible":true})";
  const Case cases[] = {
      // An empty list stays empty: the defaults do not come back.
      {R"({"layers": []})", R"({"layers":[],)" + NO_EXTRAS},
      // Absent keys take their defaults; so does a part of "marks".
      {R"({"layers": [)" + layer + "]}", R"({"layers":[)" + ONE_LAYER + "]," + NO_EXTRAS},
      {R"({"layers": [], "marks": {}})", R"({"layers":[],)" + NO_EXTRAS},
      {R"({"layers": [], "marks": {"user": false}})",
       R"({"layers":[],"events":[],"marks":{"user":false,"imported":true}})"},
      // Null channel and emote mean absent; keys nobody knows are dropped.
      {R"({"layers": [{"id":"x","name":"X","color":"red","terms":[{"text":"a","emote":null,"size":3}],)"
       R"("visible":true,"channel":null,"extra":{"deep":[1]}}], "version": 2})",
       R"({"layers":[)" + ONE_LAYER + "]," + NO_EXTRAS},
      {R"({"layers": [{"id":"y","name":"Y","color":"#000000","terms":[{"text":"K","emote":"https://e/k"}],)"
       R"("visible":false,"channel":{"platform":"twitch","channel":"chan"}}]})",
       R"({"layers":[{"id":"y","name":"Y","color":"#000000","terms":[{"text":"K","emote":"https://e/k"}],)"
       R"("visible":false,"channel":{"platform":"twitch","channel":"chan"}}],)" +
           NO_EXTRAS},
      // Event kinds as names or one-key objects, repeats and order kept.
      {R"({"layers": [], "events": ["sub", {"gift": null}, "sub"]})",
       R"({"layers":[],"events":["sub","gift","sub"],"marks":{"user":true,"imported":true}})"},
      // Records as arrays of their values.
      {R"([[["x","X","red",[["a",null]],true,null]], ["tip"], [false]])",
       R"({"layers":[)" + ONE_LAYER + R"(],"events":["tip"],"marks":{"user":false,"imported":true}})"},
      // A bare array of layers is the whole list.
      {"[" + layer + "]", R"({"layers":[)" + ONE_LAYER + "]," + NO_EXTRAS},
      // Repeated ids, empty terms and odd colours are stored as they are.
      {R"({"layers":[{"id":"d","name":"","color":"","terms":[],"visible":true},)"
       R"({"id":"d","name":"","color":"","terms":[],"visible":true}]})",
       R"({"layers":[{"id":"d","name":"","color":"","terms":[],"visible":true,"channel":null},)"
       R"({"id":"d","name":"","color":"","terms":[],"visible":true,"channel":null}],)" +
           NO_EXTRAS},
  };
  TempDir home;
  for (const Case& c : cases) {
    write_file(home / "layers.json", c.text);
    const Loaded loaded = load(home / "layers.json");
    EXPECT_EQ(loaded.answer, c.answer) << c.text;
    EXPECT_EQ(loaded.printed, "") << c.text;
  }
}

TEST(TimelineLayers, AnUnreadableFileGivesTheDefaultsAndSaysWhy) {
  struct Case {
    std::string text;
    std::string reason;  // a part of the printed reason
  };
  const Case cases[] = {
      {"", "not JSON"},
      {R"({"layers": []} x)", "not JSON"},
      // A timeline that fails is read again as a bare array, and that
      // reading's complaint is the one printed.
      {R"({"layers": [{"id":"x","name":"X","color":"red","terms":[]}]})",
       "invalid type: map, expected a sequence"},
      {R"({"layers": [], "layers": []})", "duplicate field `layers`"},
      {R"({"layers": [], "events": ["raid"]})", "expected a sequence"},
      {R"({"layers": [], "events": null})", "expected a sequence"},
      {R"({"layers": [], "marks": {"user": null}})", "expected a sequence"},
      {R"({"layers": [{"id":"x","name":"X","color":"red","terms":[],"visible":true,"channel":{}}]})",
       "expected a sequence"},
      {R"([{"id":"x","name":"X","color":"red","terms":[{"emote":"u"}],"visible":true}])",
       "missing field `text`"},
      {R"([{"id":"x","name":"X","color":"red","terms":[],"visible":"yes"}])",
       "invalid type: string \"yes\", expected a boolean"},
      {R"([["x","X","red",[],true]])", "invalid length 5, expected struct Layer with 6 elements"},
      {R"([{"id":"x","name":"X","color":"red","terms":[],"visible":true,"channel":{"platform":"kick"}}])",
       "missing field `channel`"},
  };
  TempDir home;
  const auto path = home / "layers.json";
  for (const Case& c : cases) {
    write_file(path, c.text);
    const Loaded loaded = load(path);
    EXPECT_EQ(loaded.answer, DEFAULTS) << c.text;
    EXPECT_TRUE(loaded.printed.starts_with(path.string() + ": unreadable, using the default layers: "))
        << loaded.printed;
    EXPECT_NE(loaded.printed.find(c.reason), std::string::npos) << c.text << " printed " << loaded.printed;
    EXPECT_TRUE(loaded.printed.ends_with("\n"));
    EXPECT_EQ(read_file(path), c.text);  // left as it was
  }
  // Unknown event names name the four kinds.
  auto refused = timeline_from_json(nlohmann::json::parse(R"({"layers": [], "events": ["raid"]})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "unknown variant `raid`, expected one of `message`, `sub`, `gift`, `tip`");
}

TEST(TimelineLayers, SavesTheIndentedFormThroughATemporaryFile) {
  TempDir home;
  const auto path = home / "layers.json";
  Timeline timeline;
  timeline.layers = {default_layers()[2]};
  timeline.layers[0].terms.resize(1);
  ASSERT_TRUE(save_timeline(path, timeline));
  EXPECT_EQ(read_file(path), R"({
  "layers": [
    {
      "id": "clip",
      "name": "Clip it",
      "color": "#ef4444",
      "terms": [
        {
          "text": "clip",
          "emote": null
        }
      ],
      "visible": false,
      "channel": null
    }
  ],
  "events": [],
  "marks": {
    "user": true,
    "imported": true
  }
})");
  EXPECT_FALSE(std::filesystem::exists(home / "layers.tmp"));

  // What is saved reads back the same, events one string per line.
  timeline.events = {ChatKind::sub, ChatKind::gift, ChatKind::sub};
  timeline.layers[0].channel = LayerChannel{"kick", "a \"quoted\" name"};
  timeline.layers[0].terms[0].emote = "https://e/x";
  ASSERT_TRUE(save_timeline(path, timeline));
  EXPECT_NE(read_file(path).find("  \"events\": [\n    \"sub\",\n    \"gift\",\n    \"sub\"\n  ],"),
            std::string::npos);
  EXPECT_EQ(load_timeline(path, nullptr), timeline);

  // A save that cannot write its temporary file fails with the file
  // layer's words, and the file that was there stays.
  std::filesystem::create_directory(home / "layers.tmp");
  auto blocked = save_timeline(path, default_timeline());
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().text().find("it's a folder"), std::string::npos) << blocked.error().text();
  EXPECT_EQ(load_timeline(path, nullptr), timeline);
  auto gone = save_timeline(home / "missing" / "layers.json", timeline);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().text().find("it isn't there"), std::string::npos) << gone.error().text();
}

}  // namespace
}  // namespace wq
