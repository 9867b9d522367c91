/*
 * Checks the settings file from text to record and back: parsing, normalizing, saving and
 * resetting, with the exact fault descriptions. Most tests write a file into a fresh temporary
 * folder and read it through the fixture's `read`, which pairs the record with what was printed.
 * Expected records start from `default_settings`, whose own text is pinned by the first test.
 */
#include "core/settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Compared byte for byte, so key order, the two-space indent, the `null` for an unset height and
// the missing final line break all count. A new member of `Settings` must be added here in its
// place.
const char* kDefaultsText = R"({
  "device": "cpu",
  "theme": "system",
  "emote_providers": [
    {
      "id": "7tv",
      "on": false
    },
    {
      "id": "bttv",
      "on": false
    },
    {
      "id": "ffz",
      "on": false
    }
  ],
  "video_height": null,
  "clip_format": "mp4",
  "clip_codec": "h264",
  "clip_quality": "standard",
  "key_bindings": {},
  "show_keys": false,
  "ask_for_annotations": true,
  "load_cast_pictures": true,
  "ask_before_downloading": true,
  "suggest_mov_for_resolve": true,
  "use_wrenquilling": "ask",
  "ask_to_use_wrenquilling": true
})";

class SettingsTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return settings_path(dir.path()); }

  // Reads the file, answering the record and what went to standard error.
  std::pair<Settings, std::string> read() const {
    ::testing::internal::CaptureStderr();
    // The record is taken before the captured text, and taking the text ends the capture, so
    // `read` can be called again in the same test.
    Settings settings = read_settings(file());
    return {settings, ::testing::internal::GetCapturedStderr()};
  }

  TempDir dir;
};

TEST_F(SettingsTest, NoFileGivesTheDefaultsSilently) {
  auto [settings, printed] = read();
  EXPECT_EQ(settings, default_settings());
  EXPECT_EQ(printed, "");
  EXPECT_EQ(settings.clip_codec, ClipCodec::h264);
  EXPECT_EQ(settings.clip_quality, ClipQuality::standard);
  EXPECT_EQ(settings.use_wrenquilling, AskMode::ask);
  EXPECT_EQ(settings_file_text(settings), kDefaultsText);
}

TEST_F(SettingsTest, AnUnreadableFileGivesTheDefaultsAndOneLineEachRead) {
  // Each text breaks one rule of the file. A `null` is refused for a plain member, `1080.0` and
  // `1e3` are floating point although whole, 4294967296 is one past the largest 32-bit value, and
  // the byte FF never occurs in UTF-8. One bad value costs the whole record, not just its own
  // member.
  const char* bad_files[] = {
      "",
      "not json",
      R"({"device": "tpu"})",
      R"({"device": null})",
      R"({"theme": "dark", "theme": "light"})",
      R"({"show_keys": false} x)",
      R"({"show_keys": null})",
      R"({"emote_providers": [{"id": "7tv"}]})",
      R"({"emote_providers": [{"id": "7tv", "on": "yes"}]})",
      R"({"emote_providers": ["7tv"]})",
      R"({"video_height": 1080.0})",
      R"({"video_height": 1e3})",
      R"({"video_height": -1})",
      R"({"video_height": 4294967296})",
      R"({"video_height": "1080"})",
      R"({"clip_codec": "H264"})",
      R"({"key_bindings": {"play.toggle": [1]}})",
      R"({"key_bindings": null})",
      R"({"use_wrenquilling": "sometimes"})",
      R"({"show_keys": true)",
      "[]",
      "{\"theme\": \"d\xFF\"}",
  };
  for (const char* text : bad_files) {
    write_file(file(), text);
    // The second round shows that the message comes with every read, not just the first.
    for (int round = 0; round < 2; ++round) {
      auto [settings, printed] = read();
      EXPECT_EQ(settings, default_settings()) << text;
      EXPECT_TRUE(printed.starts_with(file().string() + ": unreadable, using the defaults: "))
          << text << printed;
      EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << text;
      EXPECT_TRUE(printed.ends_with("\n")) << text;
    }
    EXPECT_EQ(read_file(file()), text) << "the file is left as it was";
  }
}

TEST_F(SettingsTest, FaultDescriptionsSayWhatIsWrong) {
  const struct {
    std::string text;
    std::string fault;
  } cases[] = {
      {R"({"theme": "dark", "theme": "light"})", "duplicate field `theme`"},
      {R"({"device": "tpu"})",
       "invalid value: unknown variant `tpu`, expected one of `cpu`, `gpu` at `device`"},
      {R"({"show_keys": null})", "invalid type: null, expected a boolean at `show_keys`"},
      {R"({"video_height": 1080.0})",
       "invalid type: floating point `1080.0`, expected u32 at `video_height`"},
      {"{\n  \"show_keys\": true,\n}", "at line 3 column 1"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_settings_text(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_TRUE(parsed.error().text().find(c.fault) != std::string::npos) << parsed.error().text();
  }
  // The loop accepts the position anywhere in the description; here it must be the very end.
  auto syntax = parse_settings_text("{\n  \"show_keys\": true,\n}");
  EXPECT_TRUE(syntax.error().text().ends_with("at line 3 column 1")) << syntax.error().text();
}

TEST_F(SettingsTest, ReadingNormalizesTheFile) {
  // Applies a change to the defaults, so each case below names only the members that differ from
  // them.
  auto with = [](auto change) {
    Settings settings = default_settings();
    change(settings);
    return settings;
  };
  const struct {
    std::string text;
    Settings expected;
  } cases[] = {
      {"{}", default_settings()},
      {" \t\r\n{\"unknown\": {\"deep\": [1, 2]}}\n ", default_settings()},
      {R"({"clip_format": "mov"})", with([](Settings& s) {
         // With no codec in the file, the format chooses: mov leads to dnxhr, and the quality
         // follows as proxy. When a codec is given, as in the next case, it decides and the format
         // gives way.
         s.clip_format = ClipFormat::mov;
         s.clip_codec = ClipCodec::dnxhr;
         s.clip_quality = ClipQuality::proxy;
       })},
      {R"({"clip_format": "mov", "clip_codec": "h264"})", default_settings()},
      {R"({"clip_codec": "prores"})", with([](Settings& s) {
         // The absent format would be mp4, but prores moves it to mov; the quality stays at
         // standard.
         s.clip_codec = ClipCodec::prores;
         s.clip_format = ClipFormat::mov;
       })},
      {R"({"clip_codec": "dnxhr", "clip_quality": "high"})", with([](Settings& s) {
         s.clip_codec = ClipCodec::dnxhr;
         // A quality given in the file is kept for dnxhr; proxy is only what it gets when none is
         // given.
         s.clip_quality = ClipQuality::high;
         s.clip_format = ClipFormat::mov;
       })},
      {R"({"ask_to_use_wrenquilling": false})", with([](Settings& s) {
         // With `use_wrenquilling` absent, the flag alone decides, and false becomes `never`.
         s.use_wrenquilling = AskMode::never;
         s.ask_to_use_wrenquilling = false;
       })},
      {R"({"use_wrenquilling": "always", "ask_to_use_wrenquilling": true})", with([](Settings& s) {
         // When both are present `use_wrenquilling` wins, and the flag is rewritten to agree with
         // it.
         s.use_wrenquilling = AskMode::always;
         s.ask_to_use_wrenquilling = false;
       })},
      {R"({"emote_providers": [{"id": "ffz", "on": true}, {"id": "FFZ", "on": true, "x": 1},
                               {"id": "ffz", "on": false}]})",
       with([](Settings& s) {
         // The first `ffz` keeps its place and its `on`; `FFZ` is dropped because ids are matched
         // by case, and the later `ffz` as a repeat. The missing `7tv` and `bttv` follow, switched
         // off.
         s.emote_providers = {{"ffz", true}, {"7tv", false}, {"bttv", false}};
       })},
      {R"({"video_height": null})", default_settings()},
      {R"({"video_height": 0})", with([](Settings& s) { s.video_height = 0; })},
      {R"({"video_height": 4294967295})", with([](Settings& s) { s.video_height = 4294967295u; })},
      {R"({"key_bindings": {"z.last": ["Z"], "a.first": ["A", "Shift+A"], "a.first": ["B"]}})",
       with([](Settings& s) {
         // Repeated keys are refused only at the top level. Inside `key_bindings` the last one
         // wins, so `a.first` holds just `B`.
         s.key_bindings = {{"a.first", {"B"}}, {"z.last", {"Z"}}};
       })},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto [settings, printed] = read();
    EXPECT_EQ(settings, c.expected) << c.text;
    EXPECT_EQ(printed, "") << c.text;
    EXPECT_EQ(normalize_settings(settings), settings) << "normalizing twice changes nothing";
  }
}

TEST_F(SettingsTest, SavingWritesTheNormalizedRecordInPlace) {
  write_file(file(), R"({"theme": "dark", "legacy": 1})");
  // `legacy` is skipped by the reader and has no place in the record, so it lasts in the file only
  // until the next save.
  Settings settings = read_settings(file());
  EXPECT_EQ(settings.theme, ThemeMode::dark);
  EXPECT_NE(read_file(file()).find("legacy"), std::string::npos) << "reading never rewrites";

  settings.clip_format = ClipFormat::mov;  // disagrees with the codec h264
  settings.key_bindings = {{"z", {"Z"}}, {"a", {"A"}}};
  ASSERT_TRUE(save_settings(file(), settings).has_value());
  const std::string text = read_file(file());
  EXPECT_EQ(text.find("legacy"), std::string::npos);
  // The save normalizes first: the codec h264 overrules the mov set above.
  EXPECT_NE(text.find("\"clip_format\": \"mp4\""), std::string::npos);
  EXPECT_LT(text.find("\"a\": ["), text.find("\"z\": ["));
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.tmp"));
  auto reread = read_settings(file());
  EXPECT_EQ(reread.theme, ThemeMode::dark);
  EXPECT_EQ(reread.clip_format, ClipFormat::mp4);
  // Reading a saved file and writing it out again gives the same bytes.
  EXPECT_EQ(settings_file_text(reread), text);
}

TEST_F(SettingsTest, AFailedSaveKeepsTheOldFile) {
  // A folder in the settings file's place refuses the rename.
  std::filesystem::create_directories(file() / "held");
  // The new text goes to `settings.tmp` before the rename is tried, so the failure comes at the
  // last step and the temporary file stays behind.
  auto saved = save_settings(file(), default_settings());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "it's a folder (os error 21)");
  EXPECT_TRUE(std::filesystem::exists(dir / "settings.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(file() / "held"));
  // And a later read gives the defaults without a message.
  auto [settings, printed] = read();
  // A folder can't be read as a file, which counts like a missing file and is silent; the message
  // is kept for text that was read but not understood.
  EXPECT_EQ(settings, default_settings());
  EXPECT_EQ(printed, "");

  // Saving doesn't create the parent folder, so this one already fails at writing the temporary
  // file.
  auto missing_folder = save_settings(dir / "gone" / "settings.json", default_settings());
  ASSERT_FALSE(missing_folder.has_value());
  EXPECT_EQ(missing_folder.error().text(), "it isn't there (os error 2)");
}

TEST_F(SettingsTest, ResetDeletesTheFileAndAnswersTheDefaults) {
  // Nothing has been written yet, so this first call covers the missing file.
  EXPECT_EQ(reset_settings_file(file()).value(), default_settings());
  write_file(file(), R"({"theme": "light"})");
  EXPECT_EQ(reset_settings_file(file()).value(), default_settings());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(SettingsJson, CommandArgumentsFollowTheFileRules) {
  // Although the answer isn't normalized, an empty object already yields the three known
  // providers.
  EXPECT_EQ(settings_from_json(nlohmann::json::object()).value().emote_providers.size(), 3u);
  auto refused = settings_from_json(nullptr);
  ASSERT_FALSE(refused.has_value());
  // A fault in the outermost value names no key; one inside a member, as below, ends with the
  // member's name.
  EXPECT_EQ(refused.error().text(), "invalid type: null, expected struct Settings");
  auto bad = settings_from_json(nlohmann::json{{"theme", 3}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "invalid type: integer `3`, expected a string at `theme`");
}

}  // namespace
}  // namespace wq
