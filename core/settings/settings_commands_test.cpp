/*
 * Runs the three commands against a temporary folder: first one set, get and reset in turn, then
 * eight saving threads racing one reader.
 */
#include "core/settings/settings_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

TEST(SettingsCommands, SetThenGetThenReset) {
  testing::TempDir dir;
  EXPECT_EQ(get_settings(dir.path()).dump(), settings_to_json(default_settings()).dump());
  auto chosen = settings_from_json(nlohmann::json{{"theme", "dark"}, {"clip_codec", "prores"}, {"other", 1}});
  ASSERT_TRUE(chosen.has_value());
  ASSERT_TRUE(set_settings(dir.path(), *chosen).has_value());
  auto answer = get_settings(dir.path());
  EXPECT_EQ(answer["theme"], "dark");
  EXPECT_EQ(answer["clip_format"], "mov");
  // The fifteen members of `Settings`: the unknown `other` is gone, and the unset `video_height`
  // still counts.
  EXPECT_EQ(answer.size(), 15u);
  EXPECT_EQ(answer.begin().key(), "device");
  auto reset = reset_settings(dir.path());
  ASSERT_TRUE(reset.has_value());
  EXPECT_EQ(*reset, settings_to_json(default_settings()));
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
}

TEST(SettingsCommands, SavesFromManyThreadsNeverLeaveAPartialFile) {
  testing::TempDir dir;
  std::vector<std::thread> savers;
  for (int i = 0; i < 8; ++i)
    savers.emplace_back([&, i] {
      Settings settings = default_settings();
      // Heights run from 100 to 107. Any thread may save last, so the final check asks only for
      // 100 or more; a lost file would give 0.
      settings.video_height = 100 + i;
      for (int round = 0; round < 5; ++round) EXPECT_TRUE(set_settings(dir.path(), settings).has_value());
    });
  std::atomic<bool> done{false};
  std::thread reader([&] {
    ::testing::internal::CaptureStderr();
    while (!done) read_settings(settings_path(dir.path()));
    // A damaged file prints a line, while a missing one is silent, so reads before the first save
    // don't disturb this.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a reader saw a partial file";
  });
  for (auto& saver : savers) saver.join();
  done = true;
  reader.join();
  EXPECT_GE(read_settings(settings_path(dir.path())).video_height.value_or(0), 100u);
}

}  // namespace
}  // namespace wq
