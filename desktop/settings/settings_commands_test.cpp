/*
 * Runs the settings commands through a registry and checks their answers together with what is
 * left on disk. The fixture supplies a temporary folder and a lookup whose outcome the ready flag
 * decides, so that the same commands can be tried with and without application state. A separate
 * test at the end goes through the program's full registration instead.
 */
#include "desktop/settings/settings_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "core/settings/settings.h"
#include "core/testing/scoped_env.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/commands/testing/folder_commands_fixture.h"
#include "desktop/subsystems/subsystem_table.h"

namespace wq {
namespace {

using nlohmann::json;

class SettingsCommandsTest : public testing::FolderCommandsFixture {
 protected:
  SettingsCommandsTest()
      : FolderCommandsFixture([](CommandRegistry& registry, auto lookup) {
          register_settings_commands(registry, std::move(lookup));
        }) {}
};

TEST_F(SettingsCommandsTest, SaveReadAndReset) {
  EXPECT_EQ(call("get_settings", json::object()).value["clip_codec"], "h264");

  Answer saved = call("set_settings", json{{"settings", {{"theme", "dark"}, {"clip_format", "mov"}}}});
  ASSERT_EQ(saved.kind, Answer::Kind::json) << saved.bytes;
  EXPECT_EQ(saved.value, nullptr);
  Answer read = call("get_settings", json::object());
  EXPECT_EQ(read.value["theme"], "dark");
  // Only theme and clip_format were sent, yet the codec moved from h264 to dnxhr: a codec that
  // isn't given follows the clip format, here mov. The other missing keys are filled in too, so
  // two keys sent become fifteen read.
  EXPECT_EQ(read.value["clip_codec"], "dnxhr");
  EXPECT_EQ(read.value.size(), 15u);
  EXPECT_EQ(read.value.dump(), settings_to_json(read_settings(settings_path(dir.path()))).dump())
      << "the answer keeps the record's key order";

  Answer reset = call("reset_settings", json::object());
  EXPECT_EQ(reset.value["theme"], "system");
  // Reset takes the file away and doesn't write the defaults into it.
  EXPECT_FALSE(std::filesystem::exists(settings_path(dir.path())));
}

TEST_F(SettingsCommandsTest, ABadRecordIsRefusedBeforeAnyFileWork) {
  const struct {
    json payload;
    std::string error;
  } cases[] = {
      {json::object(),
       "invalid args `settings` for command `set_settings`: command set_settings missing required key "
       "settings"},
      {json{{"settings", {{"device", "tpu"}}}},
       "invalid args `settings` for command `set_settings`: invalid value: unknown variant `tpu`, expected "
       "one of "
       "`cpu`, `gpu` at `device`"},
      {json{{"settings", {{"show_keys", nullptr}}}},
       "invalid args `settings` for command `set_settings`: invalid type: null, expected a boolean at "
       "`show_keys`"},
  };
  for (const auto& c : cases) {
    Answer answer = call("set_settings", c.payload);
    EXPECT_EQ(answer.kind, Answer::Kind::error) << c.payload;
    EXPECT_EQ(answer.bytes, c.error);
  }
  // The cases share one folder, so a file written by any of the refused calls would show here.
  EXPECT_FALSE(std::filesystem::exists(settings_path(dir.path())));
}

TEST_F(SettingsCommandsTest, WithoutTheApplicationStateEveryCommandSaysSo) {
  ready = false;
  // set_settings is left out because the empty object lacks its required settings argument, which
  // has an error of its own.
  for (const char* name : {"get_settings", "reset_settings"}) {
    Answer answer = call(name, json::object());
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_EQ(answer.bytes, CommandContext::not_ready_sentence());
  }
}

}  // namespace
}  // namespace wq

namespace wq {
namespace {

TEST(SettingsCommandsRegistration, AreAmongTheProgramsCommands) {
  CommandRegistry registry;
  // Goes through the whole program's registration, so a settings subsystem that isn't wired in
  // fails the lookup below.
  register_all_commands(registry);
  for (const char* name : {"get_settings", "set_settings", "reset_settings"}) {
    const CommandSpec* spec = registry.find(name);
    ASSERT_NE(spec, nullptr) << name;
    // Without the application state (the library did not open) they say so.
    if (std::string(name) == "set_settings") continue;
    Answer answer = testing::answer_of(*spec, CommandEnv{}, name, nlohmann::json::object());
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_EQ(answer.bytes, CommandContext::not_ready_sentence());
  }
}

}  // namespace
}  // namespace wq
