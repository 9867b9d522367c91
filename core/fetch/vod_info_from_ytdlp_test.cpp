/*
 * Checks the mapping from yt-dlp's JSON to the library's record without running yt-dlp. One test
 * compares a complete record, one applies small changes to a common document and looks at the
 * fields they touch, and one pins the refusals with their exact sentences. The cases are tables,
 * so a new rule usually needs one more row.
 */
#include "core/fetch/vod_info_from_ytdlp.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

using nlohmann::json;

// Compares the whole record at once, so a field filled by mistake fails as well as one left out.
TEST(VodInfoFromYtdlp, MapsAYoutubeVideo) {
  const json document = {
      {"extractor_key", "Youtube"},
      {"id", "dQw4w9WgXcQ"},
      {"webpage_url", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
      {"title", "Stream"},
      {"channel", "Chan"},
      {"uploader", "Chan"},
      {"uploader_id", "@chan"},
      {"uploader_url", "https://www.youtube.com/@chan"},
      {"duration", 61},
      {"thumbnail", "https://i.ytimg.com/vi/x/maxres.jpg"},
      {"upload_date", "20240309"},
      {"live_status", "was_live"},
      {"release_timestamp", 1709967900},
  };
  VodInfo expected;
  expected.platform = "youtube";
  expected.platform_id = "dQw4w9WgXcQ";
  expected.url = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  expected.title = "Stream";
  expected.channel = "Chan";
  expected.channel_login = "@chan";
  expected.channel_url = "https://www.youtube.com/@chan";
  expected.duration = 61.0;
  expected.thumbnail = "https://i.ytimg.com/vi/x/maxres.jpg";
  expected.published = "2024-03-09";
  // 1709967900 is 19791 whole days and 25500 seconds after the epoch, and 25500 seconds are 7
  // hours and 5 minutes.
  expected.started_at = "2024-03-09T07:05:00Z";
  EXPECT_EQ(vod_info_from_ytdlp(document), expected);

  // Only the live status changes, so the release time is still there and must be ignored for an
  // ordinary upload.
  json not_live = document;
  not_live["live_status"] = "not_live";
  EXPECT_EQ(vod_info_from_ytdlp(not_live)->started_at, std::nullopt);
}

TEST(VodInfoFromYtdlp, EachFieldFollowsItsFallbacks) {
  // A document that is accepted as it stands. The display id is there although a VOD doesn't use
  // it, so a case can show which id is picked.
  const json base = {{"extractor_key", "TwitchVod"},
                     {"id", "v1"},
                     {"display_id", "d1"},
                     {"webpage_url", "https://www.twitch.tv/videos/1"},
                     {"timestamp", 1709967900}};
  struct Case {
    // Keys to lay over the base. A null value stays in the document as null, which exercises the
    // wrong-type path rather than the absent-key one.
    json changes;
    std::function<void(const VodInfo&)> check;
  };
  const std::vector<Case> cases = {
      {json::object(),
       [](const VodInfo& v) {
         EXPECT_EQ(v.platform, "twitch");
         // "v1" and not "d1": the display id counts for clips alone.
         EXPECT_EQ(v.platform_id, "v1");
         EXPECT_EQ(v.title, "Untitled");
         EXPECT_EQ(v.started_at, "2024-03-09T07:05:00Z");
       }},
      {{{"extractor_key", "TwitchClips"}},
       [](const VodInfo& v) {
         EXPECT_EQ(v.platform_id, "d1");
         // The base's timestamp is still present, but it is read as a start time only for the
         // extractor "TwitchVod".
         EXPECT_EQ(v.started_at, std::nullopt);
       }},
      {{{"extractor_key", "YoutubeTab"}}, [](const VodInfo& v) { EXPECT_EQ(v.platform, "youtube"); }},
      {{{"extractor_key", "KickVOD"}}, [](const VodInfo& v) { EXPECT_EQ(v.platform, "kick"); }},
      {{{"extractor_key", "Vimeo"}},
       [](const VodInfo& v) {
         // An extractor without a platform of its own keeps its key in lower case and gets no
         // start time.
         EXPECT_EQ(v.platform, "vimeo");
         EXPECT_EQ(v.started_at, std::nullopt);
       }},
      {{{"extractor_key", nullptr}}, [](const VodInfo& v) { EXPECT_EQ(v.platform, ""); }},
      {{{"title", 5}}, [](const VodInfo& v) { EXPECT_EQ(v.title, "Untitled"); }},
      {{{"title", ""}}, [](const VodInfo& v) { EXPECT_EQ(v.title, ""); }},
      {{{"upload_date", "2024039"}}, [](const VodInfo& v) { EXPECT_EQ(v.published, std::nullopt); }},
      {{{"upload_date", "2024-03-09"}}, [](const VodInfo& v) { EXPECT_EQ(v.published, std::nullopt); }},
      {{{"timestamp", -5}}, [](const VodInfo& v) { EXPECT_EQ(v.started_at, std::nullopt); }},
      {{{"webpage_url", nullptr}, {"original_url", ""}}, [](const VodInfo& v) { EXPECT_EQ(v.url, ""); }},
      {{{"uploader", "Up"}}, [](const VodInfo& v) { EXPECT_EQ(v.channel, "Up"); }},
      // A channel that differs from the uploader: the uploader's details are
      // someone else's, the channel's own address still counts.
      {{{"channel", "Chan"},
        {"uploader", "Other"},
        {"uploader_id", "other"},
        {"uploader_url", "https://www.twitch.tv/other"},
        {"channel_url", "https://m.twitch.tv/chan"}},
       [](const VodInfo& v) {
         EXPECT_EQ(v.channel, "Chan");
         // The login would be "other", which belongs to the uploader and not to "Chan".
         EXPECT_EQ(v.channel_login, std::nullopt);
         EXPECT_EQ(v.channel_url, "https://m.twitch.tv/chan");
       }},
      {{{"uploader_url", "http://www.twitch.tv/chan"}, {"channel_url", "https://evil.tv/chan"}},
       [](const VodInfo& v) { EXPECT_EQ(v.channel_url, std::nullopt); }},
      {{{"uploader_url", "https://clips.twitch.tv/chan"}},
       [](const VodInfo& v) { EXPECT_EQ(v.channel_url, "https://clips.twitch.tv/chan"); }},
      {{{"uploader_url", "https://nottwitch.tv/chan"}},
       [](const VodInfo& v) { EXPECT_EQ(v.channel_url, std::nullopt); }},
      {{{"uploader_url", "https://www.twitch.tv/a b"}},
       [](const VodInfo& v) { EXPECT_EQ(v.channel_url, std::nullopt); }},
  };
  for (const Case& c : cases) {
    json document = base;
    // Replaces whole top-level values and leaves the other keys of the base alone; the copy above
    // keeps one case's changes out of the next.
    document.update(c.changes);
    // The checks run inside lambdas shared by no name, so the trace prints the document to tell
    // which case failed.
    SCOPED_TRACE(document.dump());
    const auto info = vod_info_from_ytdlp(document);
    // The check reads the record, so a refused document has to stop the test here.
    ASSERT_TRUE(info) << info.error().text();
    c.check(*info);
  }
}

TEST(VodInfoFromYtdlp, RefusesWhatIsNoSingleVod) {
  // The order of the rules is part of what is tested: the second document is both a playlist and
  // live and must get the playlist sentence. The last has an id of the wrong type, which counts as
  // no id.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::array(), "yt-dlp returned no URL"},
      {{{"_type", "playlist"}, {"is_live", true}, {"id", "x"}, {"webpage_url", "https://a.b"}},
       "That's a playlist or channel link. Paste a link to a single VOD."},
      {{{"is_live", true}, {"id", "x"}, {"webpage_url", "https://a.b"}},
       "That stream is still live. Add it once the VOD is available."},
      {{{"id", "x"}}, "yt-dlp returned no URL"},
      {{{"id", 5}, {"webpage_url", "https://a.b"}}, "yt-dlp returned no video id"},
  };
  for (const auto& [document, sentence] : cases) {
    const auto info = vod_info_from_ytdlp(document);
    ASSERT_FALSE(info) << document.dump();
    EXPECT_EQ(info.error().text(), sentence);
  }
}

}  // namespace
}  // namespace wq
