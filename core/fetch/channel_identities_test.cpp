/*
 * Runs the backfill once over five VODs, each in a different state, and checks the count and the
 * stored columns. Two can be filled; the others have an info file for another video, a broken one
 * or none, and must stay as they were.
 */
#include "core/fetch/channel_identities.h"

#include <gtest/gtest.h>

#include "core/store/paths.h"
#include "core/store/testing/temp_library.h"
#include "core/testing/scoped_env.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

// Builds the yt-dlp fields the mapping needs, with the channel's address ending in the login, so a
// test can tell which document a value came from.
std::string twitch_document(const std::string& id, const std::string& login) {
  return nlohmann::json{{"extractor_key", "TwitchVod"},
                        {"id", id},
                        {"webpage_url", "https://www.twitch.tv/videos/" + id},
                        {"uploader", "Chan"},
                        {"uploader_id", login},
                        {"uploader_url", "https://www.twitch.tv/" + login}}
      .dump();
}

TEST(ChannelIdentities, FillsOnlyMissingDetailsFromMatchingInfoFiles) {
  testing::TempLibrary library;
  const auto root = library.paths.root;
  // The info files are written into this folder, so it has to exist first.
  std::filesystem::create_directories(work_dir(root));
  auto add = [&](const std::string& id) {
    auto added = insert_vod(testing::sample_vod_info(id), library.db);
    EXPECT_TRUE(added) << added.error().text();
    return *added;
  };
  const auto filled = add("100");
  const auto half = add("101");
  const auto other_video = add("102");
  const auto garbage = add("103");
  const auto no_file = add("104");
  // Gives this VOD a login but no address. The backfill must add the address from the file and
  // keep the login "kept".
  ASSERT_TRUE(fill_channel_identity(library.db, half, "kept", std::nullopt));
  testing::write_file(info_json_path(root, filled), twitch_document("100", "streamer"));
  testing::write_file(info_json_path(root, half), twitch_document("101", "replaced"));
  // The document says 999 while the VOD was added as 102, so the ids don't match.
  testing::write_file(info_json_path(root, other_video), twitch_document("999", "stranger"));
  testing::write_file(info_json_path(root, garbage), "{not json");

  // The VODs are listed after the login was stored, so the records passed in already show it.
  EXPECT_EQ(fill_missing_channel_identities(library.db, root, list_library_vods(library.db).value()), 2);
  auto vod = [&](int64_t id) { return get_vod(library.db, id).value().value(); };
  EXPECT_EQ(vod(filled).channel_login, "streamer");
  EXPECT_EQ(vod(filled).channel_url, "https://www.twitch.tv/streamer");
  EXPECT_EQ(vod(half).channel_login, "kept");
  EXPECT_EQ(vod(half).channel_url, "https://www.twitch.tv/replaced");
  for (auto untouched : {other_video, garbage, no_file}) {
    EXPECT_EQ(vod(untouched).channel_login, std::nullopt);
    EXPECT_EQ(vod(untouched).channel_url, std::nullopt);
  }
}

}  // namespace
}  // namespace wq
