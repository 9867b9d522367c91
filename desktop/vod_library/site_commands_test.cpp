// The site commands through the command dispatcher: their arguments, their
// refusals made before any site is asked, and a refresh's answer.

#include "desktop/vod_library/site_commands.h"

#include <gtest/gtest.h>

#include "core/vods/vod_info.h"
#include "core/vods/vod_rows.h"
#include "desktop/vod_library/testing/vod_library_commands.h"

namespace wq {
namespace {

TEST(SiteCommands, RefuseWhatNoSiteCanAnswer) {
  testing::VodLibraryCommands commands;
  VodInfo info;
  info.platform = "local";
  info.platform_id = "/videos/a.mp4";
  info.url = "/videos/a.mp4";
  info.title = "A file";
  const int64_t local = *insert_vod(info, commands.db());
  const std::vector<std::tuple<std::string, nlohmann::json, std::string>> cases = {
      {"refresh_details", {{"vodId", local}}, "! A file on this computer has no site to ask."},
      {"twitch_clip_video", {{"slug", "v123456"}}, "! not a Twitch clip"},
      {"kick_stream", {{"url", "https://kick.com/streamer"}}, "! not a Kick VOD link"},
  };
  for (const auto& [name, args, answer] : cases) EXPECT_EQ(commands.call(name, args), answer) << name;
  EXPECT_TRUE(commands.events.events().empty());
}

}  // namespace
}  // namespace wq
