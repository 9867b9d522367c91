// The stored forms of cast, activity, points of view and contexts: their
// exact texts, their readers' rules and refusals, and a round trip of every
// record the file reader accepts.

#include "core/annotations/stored_annotations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/annotations/annotations_file.h"

namespace wq {
namespace {

using json = nlohmann::json;

// The texts are compared as whole strings, so key order, spacing and number form are all fixed
// here. A change to any of them changes what stored rows hold.
TEST(StoredAnnotations, TextsAreCompactWithOptionalKeysLeftOut) {
  // No members still gives an array, because the cast reader accepts nothing but a JSON array.
  EXPECT_EQ(cast_to_json({}), "[]");
  // Only the three optional members vanish when unset: empty aliases and an empty role are still
  // written, as [] and "". In the second member the quote and the newline are escaped, "é" stays
  // as plain UTF-8, and the login keeps its capitals, so the writer doesn't normalise anything.
  EXPECT_EQ(cast_to_json({{"C", {}, "r", std::nullopt, std::nullopt, std::nullopt},
                          {"A \"q\"\n", {"x", "é"}, "", "P", Account{"twitch", "Some_User"}, "s-1"}}),
            R"([{"name":"C","aliases":[],"role":"r"},)"
            R"({"name":"A \"q\"\n","aliases":["x","é"],"role":"","player":"P",)"
            R"("account":{"platform":"twitch","login":"Some_User"},"streamer":"s-1"}])");
  // Whole numbers gain ".0" (12 becomes 12.0) and -1e-7 is written as -1e-07. An empty kind is
  // kept as "", while an unset name has no key at all.
  EXPECT_EQ(
      activity_to_json({{12, 13.25, "game", std::nullopt}, {-1e-7, 3600, "", "n"}}),
      R"([{"start":12.0,"end":13.25,"kind":"game"},{"start":-1e-07,"end":3600.0,"kind":"","name":"n"}])");
  // The account and the video each carry their own platform, here youtube and kick, and the two
  // needn't agree. The duration 90 is written as 90.0.
  EXPECT_EQ(povs_to_json({{"P", Account{"youtube", "@c"}, Video{"kick", "v1"}, "2024-05-01T20:00:00Z", 90}}),
            R"([{"player":"P","account":{"platform":"youtube","login":"@c"},)"
            R"("video":{"platform":"kick","id":"v1"},"start":"2024-05-01T20:00:00Z","duration":90.0}])");
  EXPECT_EQ(contexts_to_json({"pc", "gta_5"}), R"(["pc","gta_5"])");
  EXPECT_EQ(contexts_to_json({}), "[]");
  EXPECT_EQ(produced_to_json(json("abc")), "\"abc\"");
  // nlohmann's plain json sorts object keys, so "b" before "a" comes out as "a" before "b". A null
  // inside a free value is kept, unlike an unset optional key of a record.
  EXPECT_EQ(produced_to_json(json::parse(R"({ "b": [1, 2.5], "a": null })")), R"({"a":null,"b":[1,2.5]})");
  EXPECT_EQ(account_to_json({"kick", "a.b"}), R"({"platform":"kick","login":"a.b"})");
}

// An optional value that fails the file's rules is dropped without refusing the member or the
// text. The three members cover values that break a rule, values that need tidying and values of
// the wrong type.
TEST(StoredAnnotations, CastMembersGoThroughTheFileRulesAgain) {
  // A loses all three: the player is blank once trimmed, platform "x" gives no account and
  // "Some_Name" gives no streamer. B is tidied: " Bob " becomes "Bob", "KICK" becomes "kick" and "
  // abc  " becomes "abc". C has a number, a null and an array where text or an object belongs, and
  // each reads as none. Aliases left out give an empty list.
  auto cast = read_stored_cast(R"( [
    {"role":"r","name":"A","streamer":"Some_Name","player":"   ","account":{"platform":"x","login":"a"}},
    {"name":"B","role":"r","streamer":"  abc  ","player":" Bob ","account":{"login":" L ","platform":"KICK"},
     "aliases":["b"],"unknown":{"deep":[1]}},
    {"name":"C","role":"r","streamer":5,"player":null,"account":[]}
  ] )");
  ASSERT_TRUE(cast) << cast.error().text();
  EXPECT_EQ(*cast, (std::vector<CastMember>{{"A", {}, "r", std::nullopt, std::nullopt, std::nullopt},
                                            {"B", {"b"}, "r", "Bob", Account{"kick", "L"}, "abc"},
                                            {"C", {}, "r", std::nullopt, std::nullopt, std::nullopt}}));
}

// Activities, points of view and contexts are checked for shape only. Unlike the cast, their
// values aren't trimmed, lowercased or tested for sense.
TEST(StoredAnnotations, ReadersTakeValuesAsTheyStand) {
  // The first stretch ends before it starts (12 to 1.5) and the second starts below zero, yet both
  // are kept. A null name counts as no name, so it equals a missing key.
  auto activity = read_stored_activity(
      R"([{"start":12,"end":1.5,"kind":"k","name":null},{"kind":"","end":0,"start":-3}])");
  ASSERT_TRUE(activity) << activity.error().text();
  EXPECT_EQ(*activity, (std::vector<Activity>{{12, 1.5, "k", std::nullopt}, {-3, 0, "", std::nullopt}}));
  // The spaces around the player, platform and login survive, and so do an unlisted-looking start
  // text and a negative duration. Code that uses a stored point of view can't assume a valid time
  // or length.
  auto povs = read_stored_povs(
      R"([{"player":" P ","account":{"platform":" Twitch ","login":" x "},"video":{"id":"a.b","platform":"vimeo"},)"
      R"("start":"whenever","duration":-1}])");
  ASSERT_TRUE(povs) << povs.error().text();
  EXPECT_EQ(*povs,
            (std::vector<Pov>{{" P ", Account{" Twitch ", " x "}, Video{"vimeo", "a.b"}, "whenever", -1}}));
  // White space before the array and the newline after it are accepted, and an empty tag stays in
  // the list.
  auto contexts = read_stored_contexts(" [\"Any text\", \"\"]\n");
  ASSERT_TRUE(contexts);
  EXPECT_EQ(*contexts, (std::vector<std::string>{"Any text", ""}));
}

// Each row pairs a text that must fail with a piece of its message, so the wording of the refusals
// is tested along with the refusal itself.
TEST(StoredAnnotations, RefusedTexts) {
  struct Case {
    const char* what;
    Result<bool> read;
    std::string error;  // a piece of the message
  };
  // The readers return results of different types, so this reduces each to success or its error.
  // That lets one table hold them all.
  auto ok = [](auto result) -> Result<bool> {
    if (!result) return fail(std::move(result.error()));
    return true;
  };
  // A complete player and account, left open at the end, so that the cases built on it can fail
  // only through the video or the duration that follows.
  const std::string pov_start = R"([{"player":"P","account":{"platform":"t","login":"l"},)";
  // Null is refused for aliases, though an activity's name may be null. In "[] []" the second
  // array begins at column 4, which is the place the message names. The 500 brackets are balanced,
  // so that text is refused for its depth and not for being cut short.
  const Case cases[] = {
      {"a key twice", ok(read_stored_cast(R"([{"name":"A","role":"r","name":"B"}])")),
       "duplicate field `name`"},
      {"a required key", ok(read_stored_cast(R"([{"name":"A"}])")), "missing field `role`"},
      {"aliases of another type", ok(read_stored_cast(R"([{"name":"A","role":"r","aliases":null}])")),
       "invalid type: null, expected a sequence"},
      {"a number as text", ok(read_stored_activity(R"([{"start":"1","end":2,"kind":"k"}])")),
       R"(invalid type: string "1", expected f64)"},
      {"no duration", ok(read_stored_povs(pov_start + R"("video":{"platform":"k","id":"v"},"start":"s"}])")),
       "missing field `duration`"},
      {"a video without its id",
       ok(read_stored_povs(pov_start + R"("video":{"platform":"k"},"start":"s","duration":1}])")),
       "missing field `id`"},
      {"an account of another type", ok(read_stored_povs(R"([{"player":"P","account":"t:l"}])")),
       R"(invalid type: string "t:l", expected struct Account)"},
      {"an object", ok(read_stored_contexts(R"({"a":1})")), "invalid type: map, expected a sequence"},
      {"a number in the contexts", ok(read_stored_contexts("[1]")),
       "invalid type: integer `1`, expected a string"},
      {"text after the array", ok(read_stored_contexts("[] []")), "not JSON at line 1, column 4"},
      {"malformed", ok(read_stored_cast("[{\"name\":")), "not JSON"},
      {"deep nesting", ok(read_stored_cast(std::string(500, '[') + std::string(500, ']'))),
       "nested more than 127"},
  };
  // A text that is wrongly accepted ends the test, because the next check needs an error to look
  // at. A wrong message only marks a failure, and the remaining cases still run.
  for (const Case& c : cases) {
    ASSERT_FALSE(c.read) << c.what;
    EXPECT_NE(c.read.error().text().find(c.error), std::string::npos)
        << c.what << ": " << c.read.error().text();
  }
}

// A file with one record of each kind in both forms, and the tricky values.
const char* kRichFile = R"({
  "format": "wrenquill-annotations", "version": 1,
  "source": {"platform": "twitch", "id": "1", "duration": 7200},
  "transcript": {"segments": []}, "chapters": [], "highlights": [],
  "cast": [
    {"name": "Ann \"A\"", "aliases": ["a", "\u0001"], "role": "host", "player": " Ann ",
     "account": {"platform": " YouTube ", "login": " @ann.tv "}, "streamer": " ann_1 "},
    ["Bob", [], "guest", "", {"platform": "kick", "login": "..."}, "Bob"],
    {"name": "Cy", "role": "", "account": {"platform": "twitch", "login": "C_y"}}
  ],
  "activity": [{"start": 0, "end": 12, "kind": "game", "name": "Chess"}, [0.1, 1e-9, "", null], [5, 6, "x"]],
  "povs": [{"player": "P", "account": {"platform": "twitch", "login": "p"},
            "video": {"platform": "Kick", "id": "v_1"}, "start": "2024-05-01T20:00:00.5+02:00", "duration": 0.25},
           "not a pov"],
  "contexts": ["pc", " speedrun ", "pc"]
})";

// Records are compared after the file reader has tidied them, not with the file's own text.
// Reading back must therefore leave an already tidied value as it is: " ann_1 " may be trimmed
// once, and the second pass must change nothing.
TEST(StoredAnnotations, EveryAcceptedRecordWritesAndReadsBackEqual) {
  auto file = parse_annotations_bytes(kRichFile);
  ASSERT_TRUE(file) << file.error().text();
  // These counts come first because the comparisons below would also pass on lists the file reader
  // had emptied. Three members show that the object and the array form both read; one point of
  // view shows that the text "not a pov" was skipped without refusing the file.
  ASSERT_EQ(file->cast.size(), 3u);
  ASSERT_EQ(file->povs.size(), 1u);
  EXPECT_EQ(read_stored_cast(cast_to_json(file->cast)).value(), file->cast);
  EXPECT_EQ(read_stored_activity(activity_to_json(file->activity)).value(), file->activity);
  EXPECT_EQ(read_stored_povs(povs_to_json(file->povs)).value(), file->povs);
  EXPECT_EQ(read_stored_contexts(contexts_to_json(file->contexts)).value(), file->contexts);

  // The page's record holds each list in its stored form.
  const VodAnnotations stored{file->cast, file->activity, file->povs, file->contexts};
  // An ordered_json keeps keys in the order they were added, and dump() without arguments writes
  // compact text. The parts can therefore be compared with the stored texts character by
  // character.
  const nlohmann::ordered_json answer = vod_annotations_json(stored);
  EXPECT_EQ(answer["cast"].dump(), cast_to_json(file->cast));
  EXPECT_EQ(answer["activity"].dump(), activity_to_json(file->activity));
  EXPECT_EQ(answer["povs"].dump(), povs_to_json(file->povs));
  EXPECT_EQ(answer["contexts"].dump(), contexts_to_json(file->contexts));
  // Collects the keys in the order they are held. A sorting json type would put "activity" before
  // "cast" and fail here.
  std::vector<std::string> keys;
  for (const auto& item : answer.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"cast", "activity", "povs", "contexts"}));
}

}  // namespace
}  // namespace wq
