#include "core/vods/vod_record.h"

#include <gtest/gtest.h>

#include <limits>

namespace wq {
namespace {

TEST(VodRecord, JsonHasThirtyTwoKeysInOrder) {
  VodRecord record;
  record.id = 7;
  record.platform = "twitch";
  record.duration = std::numeric_limits<double>::infinity();
  record.progress = std::nan("");
  record.stretch = 3;
  record.chat = ChatState::failed;
  const auto json = vod_record_json(record);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  const std::vector<std::string> expected = {"id",
                                             "platform",
                                             "platform_id",
                                             "url",
                                             "title",
                                             "channel",
                                             "channel_login",
                                             "channel_url",
                                             "duration",
                                             "thumbnail",
                                             "published",
                                             "started_at",
                                             "status",
                                             "progress",
                                             "error",
                                             "stretch",
                                             "transcribed",
                                             "waiting",
                                             "added_at",
                                             "note",
                                             "thumb",
                                             "source_path",
                                             "received",
                                             "media",
                                             "audio_only",
                                             "outdated",
                                             "chat",
                                             "chat_error",
                                             "listed",
                                             "annotations",
                                             "annotations_newer",
                                             "partial"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(json["duration"].is_null());
  EXPECT_TRUE(json["progress"].is_null());
  EXPECT_EQ(json["stretch"], 3);
  EXPECT_EQ(json["status"], "none");
  EXPECT_EQ(json["chat"], "failed");
  EXPECT_EQ(json["annotations"], "unknown");
  EXPECT_EQ(json["transcribed"], "none");
}

}  // namespace
}  // namespace wq
