/*
 * Checks the two ways a VodRecord becomes JSON against each other: vod_record_json builds an
 * ordered tree, and vod_records_json_text writes a list's text directly. The first test pins the
 * tree's keys, names and nulls, so the tree can serve as the reference for the second, which
 * compares its dump with the direct text over awkward numbers and strings. The last gives both a
 * string that is not UTF-8, where the direct writer must return nothing and the dump must throw.
 */
#include "core/vods/vod_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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
  // An ordered_json yields its keys in the order of insertion, whereas a plain json object would
  // sort them and hide a misplaced key. Comparing whole vectors also catches a missing or an extra
  // key.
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

// The list's text is the dump of the records' trees, byte for byte, over
// the values whose layout the writer could get wrong.
TEST(VodRecord, ListTextIsTheDumpOfTheRecordsTrees) {
  const double nan = std::nan("");
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> duration;
    double progress;
    std::string title;
  };
  // The numbers probe sign, exponent and digit count: -0.0 keeps its minus, 5e-324 is the smallest
  // positive double, 1.7976931348623157e308 the largest, and 0.30000000000000004 needs all 17
  // digits to read back as the same value.
  const std::vector<Case> cases = {
      {std::nullopt, 0, ""},
      {3600, 1, "plain"},
      {0.1, 1.0 / 3, "quote \" backslash \\ slash /"},
      {1e15, 0.5, "controls \n\t\r\b\f \x01 \x1f \x7f"},
      {1e16, -0.0, "multi-byte: caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {1e-5, 0.0001, "\u2028 line separator"},
      {5e-324, 1.7976931348623157e308, "tiny and huge"},
      {nan, infinity, "not finite"},
      {-infinity, -1e-7, "negative"},
      {123456789.125, 0.30000000000000004, "digits"},
  };
  std::vector<VodRecord> records;
  int64_t id = 0;
  for (const Case& c : cases) {
    VodRecord record;
    // The increment happens here, so the rest of the loop sees ids 1 to 10. The third product,
    // 3000000021, no longer fits a signed 32-bit integer.
    record.id = ++id * 1'000'000'007;
    record.platform = id % 2 ? "twitch" : "local";
    record.platform_id = "v" + std::to_string(id);
    record.url = "https://example.com/" + c.title;
    record.title = c.title;
    record.duration = c.duration;
    record.progress = c.progress;
    // Odd records fill the optional texts and even ones leave them null, so both forms are
    // written.
    if (id % 2) {
      record.channel = c.title;
      record.channel_login = "login";
      record.channel_url = "https://example.com/c";
      record.thumbnail = "https://example.com/t.jpg";
      record.published = "2024-01-02";
      record.started_at = "2024-01-02T03:04:05Z";
      record.error = "failed: " + c.title;
      record.stretch = -id;
      record.note = c.title;
      record.thumb = "12.jpg";
      record.source_path = "/home/user/" + c.title;
      record.chat_error = "chat: " + c.title;
    }
    // Ten records run through the remainders 1 to 7 and then 0, so the casts below reach every
    // chat and annotations state.
    record.status = static_cast<VodStatus>(id % 8);
    record.transcribed = static_cast<TranscribedState>(id % 3);
    // Ids 3, 6 and 9 carry 18446744073709551615, which a signed conversion would turn into -1.
    record.waiting = id % 3 ? static_cast<uint64_t>(id) : std::numeric_limits<uint64_t>::max();
    // The lowest int64 has no positive counterpart, so a writer that negated it before printing
    // the digits would overflow.
    record.added_at = id % 2 ? std::numeric_limits<int64_t>::min() : 1'700'000'000;
    record.received = id % 2;
    record.media = id % 3 == 0;
    record.audio_only = id % 4 == 0;
    record.outdated = id % 5 == 0;
    record.chat = static_cast<ChatState>(id % 4);
    record.listed = id % 6 != 0;
    record.annotations = static_cast<AnnotationsState>(id % 3);
    record.annotations_newer = id % 7 == 0;
    record.partial = id % 2 == 0;
    records.push_back(std::move(record));
  }
  // No record gives bare brackets, one record needs no comma, and ten need one between neighbours.
  for (size_t count : {size_t{0}, size_t{1}, records.size()}) {
    const std::span<const VodRecord> some(records.data(), count);
    // An explicit array, since a default json value is null and the empty list would dump as that.
    nlohmann::ordered_json trees = nlohmann::ordered_json::array();
    for (const VodRecord& record : some) trees.push_back(vod_record_json(record));
    EXPECT_EQ(vod_records_json_text(some), std::optional(trees.dump())) << count << " records";
  }
}

// A text that isn't UTF-8 (a file name from an old file system) leaves the
// list to the tree's writer, which refuses it in its own words.
TEST(VodRecord, ListTextLeavesTextThatIsNotUtf8ToTheTreesWriter) {
  VodRecord record;
  record.title = "fine";
  // 0xe9 opens a three-byte UTF-8 sequence, but a full stop follows it instead of a continuation
  // byte.
  record.source_path = std::string("/home/caf\xe9.mkv");
  EXPECT_EQ(vod_records_json_text(std::span(&record, 1)), std::nullopt);
  // The tree holds the bytes unchecked; dump, strict by default, is what throws.
  EXPECT_THROW(vod_record_json(record).dump(), nlohmann::json::exception);
}

}  // namespace
}  // namespace wq
