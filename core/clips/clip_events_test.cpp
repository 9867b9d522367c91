// The records the page receives, key for key, and the progress reporter's
// pace.

#include "core/clips/clip_events.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/clips/clip_json.h"
#include "core/clips/testing/model_fixture.h"
#include "core/testing/recording_events.h"

namespace wq {
namespace {

// Compares the dumped text, so key order counts as well as names and values.
TEST(ClipJson, RecordsKeyForKey) {
  ClipRecord clip;
  clip.id = 5;
  clip.vod_id = 2;
  clip.start = 1.5;
  // JSON has no NaN or infinity, so this end and the infinite length below are expected as null.
  clip.end = std::nan("");
  clip.title = "Hi";
  clip.status = RenderStatus::cutting;
  clip.file_path = "/lib/clips/5-1.mp4";
  clip.bar = Doc{Doc::Kind::vod, 2};
  clip.length = std::numeric_limits<double>::infinity();
  clip.encoding = ClipEncoding{ClipCodec::h265, ClipQuality::high};
  EXPECT_EQ(clip_record_json(clip).dump(),
            R"({"id":5,"vod_id":2,"start":1.5,"end":null,"title":"Hi","status":"cutting",)"
            R"("file_path":"/lib/clips/5-1.mp4","error":null,"shown":true,"revision":0,)"
            R"("bar":{"kind":"vod","id":2},"length":null,"encoding":{"codec":"h265","quality":"high"},)"
            R"("plain":false})");

  // Fields left unset show their defaults, such as revision 0 and a null encoding; the range given
  // as 0 to 1 is dumped as 0.0 and 1.0 because it is held in floating point.
  EditRecord edit;
  edit.id = 9;
  edit.title = "Best";
  edit.vod_ids = {3, 7};
  edit.ranges = {{3, 0, 1}};
  edit.snippet_of = Doc{Doc::Kind::edit, 4};
  EXPECT_EQ(edit_record_json(edit).dump(),
            R"({"id":9,"title":"Best","status":"waiting","file_path":null,"error":null,"revision":0,)"
            R"("current":false,"encoding":null,"pieces":0,"length":0.0,"vod_ids":[3,7],)"
            R"("ranges":[{"vod_id":3,"start":0.0,"end":1.0}],"snippet_of":{"kind":"edit","id":4}})");

  EXPECT_EQ(doc_from_json(nlohmann::json{{"kind", "edit"}, {"id", 3}}), (Doc{Doc::Kind::edit, 3}));
  // "clip" is no document kind; a missing id and a fractional one give none as well.
  EXPECT_FALSE(doc_from_json(nlohmann::json{{"kind", "clip"}, {"id", 3}}));
  EXPECT_FALSE(doc_from_json(nlohmann::json{{"kind", "vod"}}));
  EXPECT_FALSE(doc_from_json(nlohmann::json{{"kind", "vod"}, {"id", 1.5}}));
}

TEST(ClipEvents, AnnouncingAClipAndAnEdit) {
  testing::ModelLibrary library;
  testing::RecordingEvents events;
  const int64_t vod = library.add_vod("1");
  const int64_t clip = library.new_bar_clip(library.whole_of(vod), "c");
  library.piece(clip, vod, 1, 2);
  // Puts texts into the row that are no known status or encoding, to show that the clip is still
  // announced, with status error and a null encoding.
  library.exec("UPDATE renders SET status = 'weird', encoding = 'not json' WHERE clip_id = ?1", clip);
  const ClipEncoding h264{ClipCodec::h264, ClipQuality::standard};
  announce_edit_and_clip(events, library.db(), clip, h264);
  const auto sent = events.events();
  // The id is a bar clip, so its edit record goes out first and its clip record second.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, "edit");
  EXPECT_EQ(sent[1].name, "clip");
  EXPECT_EQ(sent[1].payload["status"], "error");
  EXPECT_TRUE(sent[1].payload["encoding"].is_null());
  EXPECT_TRUE(sent[1].payload["plain"]);

  // An edit sends no clip; a clip that is gone sends nothing.
  const int64_t edit = library.new_edit();
  library.piece(edit, vod, 0, 1);
  announce_edit_and_clip(events, library.db(), edit, h264);
  emit_clip_by_id(events, library.db(), 999);
  announce_edit_and_clip(events, library.db(), 999, h264);
  // Two events from the clip and one "edit" from the edit; the unknown id 999 adds none.
  EXPECT_EQ(events.events().size(), 3u);
}

TEST(ClipProgress, AtMostEveryQuarterSecond) {
  testing::RecordingEvents events;
  std::vector<std::pair<int64_t, double>> slots;
  using namespace std::chrono_literals;
  auto now = std::chrono::steady_clock::time_point{} + 10s;
  ClipProgressReporter progress(events, 4, [&](int64_t id, double fraction) { slots.emplace_back(id, fraction); },
                                [&] { return now; });
  // The reporter's last time starts at 10.0 s. Reports at 10.1 and 10.2 are dropped, and 10.3 is
  // 300 ms on and sent; 10.4 and 10.5 are dropped and 10.6 is sent.
  for (double fraction : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}) {
    now += 100ms;
    progress.report(fraction);
  }
  now -= 1s;  // a clock that went back
  // 9.6 s lies before the last sent time of 10.6 s, so 0.7 is dropped.
  progress.report(0.7);
  std::vector<double> sent;
  for (const auto& event : events.events()) {
    EXPECT_EQ(event.name, "clip-progress");
    EXPECT_EQ(event.payload["id"], 4);
    sent.push_back(event.payload["progress"]);
  }
  EXPECT_EQ(sent, (std::vector<double>{0.3, 0.6}));
  EXPECT_EQ(slots, (std::vector<std::pair<int64_t, double>>{{4, 0.3}, {4, 0.6}}));
}

}  // namespace
}  // namespace wq
