// The annotations file reader from bytes to records: the order of its checks
// and their sentences, every cap at its limit and one over, the typed
// reader's refusals, and what the accepted members read as.

#include "core/annotations/annotations_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/annotations/file_limits.h"

namespace wq {
namespace {

using json = nlohmann::json;

// The smallest file that reads.
json minimal_file() {
  // Holds the eight required members and, in the source, its three required fields. Everything
  // optional is left out, so a test adds only what it is about.
  return json::parse(R"({
    "format": "wrenquill-annotations", "version": 1,
    "source": {"platform": "twitch", "id": "123", "duration": 60},
    "transcript": {"segments": []},
    "chapters": [], "highlights": [], "cast": [], "activity": []
  })");
}

// The sentence a file is refused with, or "" when it reads.
std::string refusal(const std::string& bytes) {
  auto file = parse_annotations_bytes(bytes);
  return file ? "" : file.error().text();
}

// Goes through text instead of handing the value to `parse_annotations`, so these tests also cover
// the JSON reader and its handing over of the transcript's lines.
std::string refusal(const json& value) {
  return refusal(value.dump());
}

// The sentences are spelled out again here, so a changed wording in the reader fails the tests.
std::string not_annotations(const std::string& why) {
  return "This isn't a Wrenquill annotations file: " + why + ".";
}

std::string too_big(const std::string& why) {
  return "This annotations file is too big: " + why + ".";
}

// For files that must read: a refusal fails the test with its sentence, and the test goes on with
// an empty record.
AnnotationsFile read(const json& value) {
  auto file = parse_annotations_bytes(value.dump());
  EXPECT_TRUE(file) << file.error().text();
  return file.value_or(AnnotationsFile{});
}

TEST(AnnotationsFile, TheMinimalFileReads) {
  const AnnotationsFile file = read(minimal_file());
  EXPECT_EQ(file.format, "wrenquill-annotations");
  EXPECT_EQ(file.version, 1u);
  EXPECT_EQ(file.source, (Source{"twitch", "123", std::nullopt, std::nullopt, 60.0, std::nullopt}));
  EXPECT_FALSE(file.produced);
  // `povs` and `contexts` aren't in the file at all; leaving them out gives empty lists, not a
  // refusal.
  EXPECT_TRUE(file.transcript.segments.empty() && file.povs.empty() && file.contexts.empty());
}

TEST(AnnotationsFile, BytesThatArentOneJsonValueArentJson) {
  const std::string text = minimal_file().dump();
  // A byte-order mark, a second value, a stray letter, an unclosed object, no bytes at all, and
  // 200 nested lists. The last is well-formed JSON and fails only because it goes deeper than 127
  // levels.
  for (const std::string& bytes : {"\xEF\xBB\xBF" + text, text + " {}", text + "x", std::string("{"),
                                   std::string(""), std::string(200, '[') + std::string(200, ']')})
    EXPECT_EQ(refusal(bytes), not_annotations("it isn't JSON")) << bytes.substr(0, 30);
  // Whitespace on either side of the one value is no error.
  EXPECT_EQ(refusal(" \n" + text + "\n\t "), "");
}

TEST(AnnotationsFile, FormatThenVersion) {
  struct Case {
    std::string bytes;
    std::string why;
  };
  // A document that isn't an object has no format to show, so it says null just as a missing
  // format or a written null does. Other values are shown as compact JSON, which drops the spaces
  // of {"a": [1, 2]}. The version must be an integer: 1.0 equals 1 but is a floating-point number,
  // so it is refused. The last case passes both checks and fails at the first required member it
  // lacks.
  const Case cases[] = {
      {"[]", "its format is null"},
      {R"("wrenquill-annotations")", "its format is null"},
      {"5", "its format is null"},
      {"{}", "its format is null"},
      {R"({"format":"Wrenquill-annotations","version":1})", R"(its format is "Wrenquill-annotations")"},
      {R"({"format":{"a": [1, 2]},"version":1})", R"(its format is {"a":[1,2]})"},
      {R"({"format":null})", "its format is null"},
      {R"({"format":"wrenquill-annotations","version":1.0})", "version 1.0 isn't 1"},
      {R"({"format":"wrenquill-annotations","version":"1"})", R"(version "1" isn't 1)"},
      {R"({"format":"wrenquill-annotations"})", "version none isn't 1"},
      {R"({"format":"wrenquill-annotations","version":2})", "version 2 isn't 1"},
      {R"({"format":"wrenquill-annotations","version":-1})", "version -1 isn't 1"},
      {R"({"format":"x","version":2})", R"(its format is "x")"},  // only the format
      {R"({"format":"wrenquill-annotations","version":1})", "missing field `source`"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.bytes), not_annotations(c.why)) << c.bytes;
}

// A file whose list at `pointer` holds `count` copies of `element`.
json with_list(const std::string& pointer, std::size_t count, const json& element) {
  // Assigning through a JSON pointer replaces the list the minimal file has there, or adds the
  // member when it has none, as with "/povs" and "/contexts".
  json file = minimal_file();
  file[json::json_pointer(pointer)] = json(std::vector<json>(count, element));
  return file;
}

TEST(AnnotationsFile, EachListCapAtItsLimitAndOneOver) {
  const json account = {{"platform", "twitch"}, {"login", "a"}};
  struct Case {
    std::string pointer;
    json element;
    std::size_t limit;
    std::string noun;
  };
  // At the limit the file must read in full, so each element is a valid record, mostly in the
  // short form of a list of fields in table order: [0, 1, "a"] is a line's start, end and text,
  // with words and speaker left off the end. A cast member's role comes third, so its aliases need
  // an empty list before it. The contexts are copies of one tag and would read as a single one,
  // yet the cap counts the elements as written.
  const Case cases[] = {
      {"/transcript/segments", json::array({0, 1, "a"}), 200'000, "lines"},
      {"/chapters", json::array({0, "a"}), 2'000, "chapters"},
      {"/highlights", json::array({0, 1, "a", "b"}), 5'000, "highlights"},
      {"/cast", json::array({"a", json::array(), "b"}), 1'000, "people in its cast"},
      {"/activity", json::array({0, 1, "a"}), 10'000, "stretches of activity"},
      {"/povs",
       json{{"player", "p"},
            {"account", account},
            {"video", {{"platform", "kick"}, {"id", "v"}}},
            {"start", "2024-05-01T20:00:00Z"},
            {"duration", 5}},
       1'000, "other points of view"},
      {"/contexts", "a", 100, "contexts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    EXPECT_EQ(refusal(with_list(c.pointer, c.limit, c.element)), "");
    // The limits and nouns come from the cases above and not from `kListCaps`, so a changed cap
    // has to be changed here as well.
    EXPECT_EQ(refusal(with_list(c.pointer, c.limit + 1, c.element)),
              too_big("it has more than " + group_thousands(c.limit) + " " + c.noun));
  }
}

// The two ways of checking inner lists are both covered: a line's words are counted as the line is
// handed over, while a highlight's cast and a member's aliases are counted in the finished tree.
TEST(AnnotationsFile, CapsInsideElementsAtTheirLimitAndOneOver) {
  struct Case {
    std::string list;
    json element;  // with the inner list of `limit` elements at `inner`
    std::string inner;
    json inner_element;
    std::size_t limit;
    std::string why;
  };
  const Case cases[] = {
      {"/transcript/segments",
       {{"start", 0}, {"end", 1}, {"text", "a"}},
       "words",
       json::array({"w", 0, 1}),
       2'000,
       "a line has more than 2,000 words"},
      {"/highlights",
       {{"start", 0}, {"end", 1}, {"title", "t"}, {"kind", "k"}},
       "cast",
       "ann",
       100,
       "a highlight names more than 100 people"},
      {"/cast",
       {{"name", "n"}, {"role", "r"}},
       "aliases",
       "al",
       100,
       "a cast member has more than 100 other names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    for (const std::size_t count : {c.limit, c.limit + 1}) {
      json element = c.element;
      element[c.inner] = json(std::vector<json>(count, c.inner_element));
      // A harmless element first: every element is looked at.
      json file = with_list(c.list, 1, c.element);
      file[json::json_pointer(c.list)].push_back(element);
      // At the limit the file has to read and not merely pass the cap, which is why the inner
      // elements are valid too, such as the word ["w", 0, 1].
      EXPECT_EQ(refusal(file), count == c.limit ? "" : too_big(c.why));
    }
  }
}

TEST(AnnotationsFile, CapsAreCheckedInTheirOrderBeforeAnyRecord) {
  json file = with_list("/contexts", 101, 5);  // no element would be kept, still too many
  EXPECT_EQ(refusal(file), too_big("it has more than 100 contexts"));
  // The contexts are still over their cap, but the chapters stand before them in `kListCaps` and
  // are named first. Their elements are no chapters either, which doesn't matter yet: the caps
  // come before the reading of the members.
  file["chapters"] = json(std::vector<json>(2'001, "not a chapter"));
  EXPECT_EQ(refusal(file), too_big("it has more than 2,000 chapters"));
  // Now three lists are over, and the lines are first in the table. They are also numbers instead
  // of records, and the cap is still what the user hears about.
  file["transcript"]["segments"] = json(std::vector<json>(200'001, 0));
  EXPECT_EQ(refusal(file), too_big("it has more than 200,000 lines"));
  // Lists of another type pass the caps and fail as records.
  json object_lines = minimal_file();
  object_lines["transcript"]["segments"] = json::object();
  EXPECT_EQ(refusal(object_lines), not_annotations("invalid type: map, expected a sequence"));
}

TEST(AnnotationsFile, TextsUpToTenThousandCharacters) {
  // `character` is the UTF-8 text of one character, so `count` counts characters however many
  // bytes each one takes.
  auto characters = [](std::size_t count, const std::string& character = "a") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += character;
    return text;
  };
  const std::string long_text = too_big("a text in it is longer than 10,000 characters");
  struct Case {
    std::string pointer;
    bool as_key;  // the text is a member name under `pointer`
    std::string text;
    std::string sentence;
  };
  // The limit counts characters and not bytes, and it holds for member names as well as for
  // values. It also covers parts that no record reads, such as "unread" and whatever lies inside
  // `produced`.
  const Case cases[] = {
      {"/source/title", false, characters(10'000), ""},
      {"/source/title", false, characters(10'001), long_text},
      {"/source/title", false, characters(10'000, "\xE2\x82\xAC"), ""},  // 30,000 bytes
      {"/source/title", false, characters(10'001, "\xE2\x82\xAC"), long_text},
      {"/produced", true, characters(10'000), ""},
      {"/produced", true, characters(10'001), long_text},
      {"/produced/a/0", true, characters(10'001), long_text},
      {"/unread", false, characters(10'001), long_text},
      {"", true, characters(10'001), long_text},
      {"/unread/x", true, characters(10'001, "\xF0\x9F\x98\x80"), long_text},
  };
  for (const Case& c : cases) {
    json file = minimal_file();
    // Puts an empty object into a list, so that the long name lies deeper than the first level of
    // `produced`.
    if (c.pointer == "/produced/a/0") file["produced"] = {{"a", json::array({json::object()})}};
    // The empty pointer means the whole file, so in that case the long name becomes a top-level
    // member.
    if (c.as_key)
      file[json::json_pointer(c.pointer)][c.text] = 1;
    else
      file[json::json_pointer(c.pointer)] = c.text;
    EXPECT_EQ(refusal(file), c.sentence) << c.pointer << " " << c.text.size();
  }
}

// These sentences fix how records are read. An object's members are read in byte order of their
// names, so of two bad ones "end" is reported before "start", and a bad value is reported before a
// missing field. Leaving a field out isn't the same as writing null: `why` and `words` may be
// absent, but null is refused for both.
TEST(AnnotationsFile, RecordsAreRefusedAsATypedReaderWouldSay) {
  struct Case {
    std::string pointer;
    json value;
    std::string why;
  };
  // In the list form, a list that is too short is reported with the position of the first required
  // field it lacks: ["n"] has one element, but `aliases` at 1 may be missing and `role` at 2 may
  // not, so the length given is 2. A list that is too long is refused only after its fields have
  // read, so [1, 2, null, 4] fails on the 2 standing in for the title, while [1, "t", null, 4]
  // fails on its length.
  const Case cases[] = {
      {"/chapters/0", {{"start", "1"}, {"title", "t"}}, R"(invalid type: string "1", expected f64)"},
      {"/chapters/0", json::array({1}), "invalid length 1, expected struct Chapter with 3 elements"},
      {"/chapters/0", json::array({1, "t", nullptr, 4}),
       "invalid length 4, expected fewer elements in array"},
      {"/chapters/0", json::array({1, 2, nullptr, 4}), "invalid type: integer `2`, expected a string"},
      {"/chapters/0", 5, "invalid type: integer `5`, expected struct Chapter"},
      {"/chapters", json::object(), "invalid type: map, expected a sequence"},
      {"/highlights/0",
       {{"start", 0}, {"end", 1}, {"title", "t"}, {"kind", "k"}, {"why", nullptr}},
       "invalid type: null, expected a string"},
      {"/highlights/0", {{"start", 0}}, "missing field `end`"},
      {"/highlights/0", {{"start", 0}, {"end", 1}}, "missing field `title`"},
      {"/highlights/0", {{"end", "x"}, {"start", "y"}}, R"(invalid type: string "x", expected f64)"},
      {"/highlights/0",
       {{"start", 0}, {"end", 1}, {"title", "t"}, {"kind", "k"}, {"cast", {1}}},
       "invalid type: integer `1`, expected a string"},
      {"/highlights/0", json::array({0, 1, "t", "k", "", json::array(), 7}),
       "invalid length 7, expected fewer elements in array"},
      {"/cast/0",
       {{"name", "n"}, {"role", "r"}, {"aliases", "a"}},
       R"(invalid type: string "a", expected a sequence)"},
      {"/cast/0", {{"name", "n"}}, "missing field `role`"},
      {"/cast/0", json::array({"n"}),
       "invalid length 2, expected struct CastMember with 6 elements"},  // role is the first required one
                                                                         // missing
      {"/cast/0", true, "invalid type: boolean `true`, expected struct CastMember"},
      {"/activity/0",
       {{"start", 0}, {"end", 1}, {"kind", 3.5}},
       "invalid type: floating point `3.5`, expected a string"},
      {"/activity/0", json::array({0, 1}), "invalid length 2, expected struct Activity with 4 elements"},
      {"/source", json::array({"twitch", "1", nullptr, nullptr}),
       "invalid length 4, expected struct Source with 6 elements"},
      {"/source", "twitch", R"(invalid type: string "twitch", expected struct Source)"},
      {"/source/duration", nullptr, "invalid type: null, expected f64"},
      {"/transcript", json::array(), "invalid length 0, expected struct Transcript with 1 element"},
      {"/transcript", json::object(), "missing field `segments`"},
      {"/transcript/segments/0",
       {{"start", 0}, {"end", 1}, {"text", "a"}, {"words", nullptr}},
       "invalid type: null, expected a sequence"},
      {"/transcript/segments/0", json::array({0, 1, "a", json::array({json::array({"w", 0})})}),
       "invalid length 2, expected struct Word with 3 elements"},
      {"/transcript/segments/0", json::array({0, 1, "a", json::array(), nullptr, 6}),
       "invalid length 6, expected fewer elements in array"},
      {"/transcript/segments/0",
       {{"start", 0}, {"end", 1}, {"text", "a"}, {"words", {{{"text", "w"}}}}},
       "missing field `start`"},
      {"/version", 1, ""},  // the same value again: reads
  };
  for (const Case& c : cases) {
    json file = minimal_file();
    // A pointer that ends in "/0" adds a first element to the empty list; the others replace a
    // member whole.
    file[json::json_pointer(c.pointer)] = c.value;
    EXPECT_EQ(refusal(file), c.why.empty() ? "" : not_annotations(c.why)) << c.pointer << " " << c.value;
  }
}

// The transcript's lines are read as the text comes, yet the file is the
// one its last members make: a transcript or a list of lines written again
// replaces what came first, its caps, long texts and refusals included,
// and a line that doesn't read still yields to a cap broken after it.
TEST(AnnotationsFile, ATranscriptWrittenTwiceCountsWithItsLastValue) {
  // The text is put together by hand because a json object can't hold the same member twice.
  const std::string head = R"({"format":"wrenquill-annotations","version":1,)"
                           R"("source":{"platform":"twitch","id":"1","duration":60},)";
  const std::string lists = R"("chapters":[],"highlights":[],"cast":[],"activity":[]})";
  // One word is written here and the loop adds 2,000 more, which makes 2,001 and so one over the
  // cap.
  std::string many_words = R"({"start":0,"end":1,"text":"x","words":[["w",0,1])";
  for (int k = 0; k < 2'000; ++k) many_words += R"(,["w",0,1])";
  many_words += "]}";
  const std::string long_line = R"({"start":0,"end":1,"text":")" + std::string(10'001, 'x') + R"("})";
  const std::string good = R"({"start":1,"end":2,"text":"kept"})";
  const std::string bad = R"({"start":"one","end":2,"text":"bad"})";
  std::string over_cap = bad;
  // The line that doesn't read and 200,000 good ones make 200,001, one over the cap.
  for (int k = 0; k < 200'000; ++k) over_cap += "," + good;
  // In the first six cases the last value written decides. A list of lines that is replaced by a
  // number or an object takes its noted faults with it, so the refusal is about the type of the
  // new value; one replaced by another list is forgotten, and the new list is judged alone. In the
  // last two cases an unreadable line comes first, but the broken cap is what gets reported.
  const struct {
    std::string transcript;
    std::string refusal;  // "" when it reads, with one line "kept"
  } cases[] = {
      {R"("transcript":{"segments":[)" + many_words + R"(]},"transcript":5,)",
       not_annotations("invalid type: integer `5`, expected struct Transcript")},
      {R"("transcript":{"segments":[)" + long_line + R"(]},"transcript":{"segments":[)" + good + "]},", ""},
      {R"("transcript":{"segments":[)" + long_line + R"(]},"transcript":{"segments":{}},)",
       not_annotations("invalid type: map, expected a sequence")},
      {R"("transcript":{"segments":[)" + bad + R"(],"segments":[)" + good + "]},", ""},
      {R"("transcript":{"segments":[)" + good + R"(],"segments":{"k":1}},)",
       not_annotations("invalid type: map, expected a sequence")},
      {R"("transcript":{"segments":[)" + good + R"(]},"transcript":{"segments":[)" + good + "," + bad + "]},",
       not_annotations(R"(invalid type: string "one", expected f64)")},
      {R"("transcript":{"segments":[)" + over_cap + "]},", too_big("it has more than 200,000 lines")},
      {R"("transcript":{"segments":[)" + bad + "," + many_words + "]},",
       too_big("a line has more than 2,000 words")},
  };
  for (const auto& each : cases) {
    const auto file = parse_annotations_bytes(head + each.transcript + lists);
    EXPECT_EQ(file ? "" : file.error().text(), each.refusal) << each.transcript.substr(0, 120);
    if (file && each.refusal.empty()) {
      // Where the file reads, the replaced list held a line that was too long or didn't read, so
      // the one line left has to come from the second list.
      ASSERT_EQ(file->transcript.segments.size(), 1u);
      EXPECT_EQ(file->transcript.segments[0].text, "kept");
    }
  }
}

TEST(AnnotationsFile, MembersAreReadInByteOrderOfTheirNames) {
  json file = minimal_file();
  file["source"] = "bad";
  // The braces make a list with the one element 5, so it is the element that is refused and not
  // the list.
  file["chapters"] = {5};
  // Both members are bad. `source` stands first in the table of fields, but "chapters" comes
  // before "source" in byte order and is read first.
  EXPECT_EQ(refusal(file), not_annotations("invalid type: integer `5`, expected struct Chapter"));
  json missing = minimal_file();
  missing.erase("chapters");
  missing.erase("activity");
  // Byte order holds only for members that are present. Of the missing ones the first in the table
  // of fields is named, so it is `chapters` here although "activity" sorts before it.
  EXPECT_EQ(refusal(missing), not_annotations("missing field `chapters`"));
}

TEST(AnnotationsFile, AcceptedMembersReadAsWritten) {
  // Mixes both forms of a record, objects and lists of fields, in one file, with a member no
  // record knows, which is ignored.
  const AnnotationsFile file = read(json::parse(R"({
    "format": "wrenquill-annotations", "version": 1, "extra": {"ignored": true},
    "source": ["youtube", "abc", null, "The title", 3600],
    "produced": {"by": ["tool", 2]},
    "transcript": {"segments": [
      {"start": 1.5, "end": 0.5, "text": "hi there", "speaker": null},
      [-2, 3e1, "", [["hi", 1, 2], {"end": 4, "text": " there", "start": 3}], "ann"]
    ]},
    "chapters": [[10, "Intro"], {"start": 20, "title": "", "icon": null}, {"start": 30, "title": "x", "icon": "i"}],
    "highlights": [{"start": 5, "end": 4, "title": "T", "kind": "", "cast": ["a", "a"]}],
    "cast": [{"name": "N", "role": "", "aliases": ["n"]}],
    "activity": [{"start": 0, "end": 1, "kind": "game", "name": null}, [1, 2, "chat", "x"]],
    "contexts": ["pc", "Upper", "with space", "-dash", 7, "  pc  ", " gta_5 ", "pc"],
    "source": {"platform": "kick", "id": "7", "duration": 3600, "recorded_at": "2024-01-01T00:00:00Z"}
  })"));
  // `source` is written twice and the last one counts whole: the title of the first isn't carried
  // over into the second, which has none.
  EXPECT_EQ(file.source, (Source{"kick", "7", std::nullopt, std::nullopt, 3600.0, "2024-01-01T00:00:00Z"}));
  EXPECT_EQ(file.produced, json::parse(R"({"by":["tool",2]})"));
  ASSERT_EQ(file.transcript.segments.size(), 2u);
  // An end before the start is kept as it is, since times aren't checked. The absent words read as
  // an empty list and the null speaker as none.
  EXPECT_EQ(file.transcript.segments[0], (AnnotatedSegment{1.5, 0.5, "hi there", {}, std::nullopt}));
  // The list form gives start, end, text, words and speaker in that order, with 3e1 read as 30.
  // One of its words is a list and the other an object, whose members may stand in another order
  // than the table's.
  EXPECT_EQ(file.transcript.segments[1],
            (AnnotatedSegment{-2, 30, "", {Word{"hi", 1, 2}, Word{" there", 3, 4}}, "ann"}));
  // An icon left out and an icon of null both read as none, and an empty title is accepted.
  EXPECT_EQ(file.chapters, (std::vector<AnnotatedChapter>{
                               {10, "Intro", std::nullopt}, {20, "", std::nullopt}, {30, "x", "i"}}));
  // `why` was left out and reads as an empty text, unlike a null, which would be refused.
  EXPECT_EQ(file.highlights, (std::vector<Highlight>{{5, 4, "T", "", "", {"a", "a"}}}));
  EXPECT_EQ(file.cast, (std::vector<CastMember>{{"N", {"n"}, "", std::nullopt, std::nullopt, std::nullopt}}));
  EXPECT_EQ(file.activity, (std::vector<Activity>{{0, 1, "game", std::nullopt}, {1, 2, "chat", "x"}}));
  // Two of the eight elements remain. "Upper", "with space" and "-dash" fail the id rule, 7 isn't
  // a string, "  pc  " is trimmed to a tag already there, the last "pc" repeats it too, and "
  // gta_5 " is kept in its trimmed form.
  EXPECT_EQ(file.contexts, (std::vector<std::string>{"pc", "gta_5"}));
}

TEST(AnnotationsFile, ProducedKeepsAnyValueButNull) {
  // The parsed 5 is held as an unsigned number and json(5) as a signed one; the library compares
  // them by value, so they count as equal.
  const std::pair<const char*, std::optional<json>> cases[] = {{"null", std::nullopt},
                                                               {"5", json(5)},
                                                               {R"("abc")", json("abc")},
                                                               {R"({"a":[]})", json::parse(R"({"a":[]})")}};
  for (const auto& [text, kept] : cases) {
    json file = minimal_file();
    file["produced"] = json::parse(text);
    EXPECT_EQ(read(file).produced, kept) << text;
  }
}

TEST(AnnotationsFile, ContextsOtherThanAnArrayAreNone) {
  // Chapters of a wrong type refuse the file, but contexts of a wrong type only give no tags. The
  // object isn't searched for strings either, so the "pc" inside it is not picked up.
  for (const char* text : {"null", "5", R"("pc")", R"({"a":"pc"})"}) {
    json file = minimal_file();
    file["contexts"] = json::parse(text);
    EXPECT_TRUE(read(file).contexts.empty()) << text;
  }
}

TEST(FileLimits, GroupThousands) {
  // The cases lie on both sides of the first comma, 999 and 1,000, and end with the largest 64-bit
  // number, whose 20 digits take six commas.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {100, "100"},
      {999, "999"},
      {1000, "1,000"},
      {2000, "2,000"},
      {200000, "200,000"},
      {1234567, "1,234,567"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(group_thousands(number), text);
}

// Each round wraps the value in an object inside a list, so 100 rounds give 200 levels. The JSON
// reader would refuse that depth, so the tree is built in memory and searched directly.
TEST(FileLimits, LongTextIsFoundAtAnyDepth) {
  json deep = "short";
  for (int i = 0; i < 100; ++i) deep = json::array({json::object({{"k", deep}})});
  EXPECT_FALSE(has_long_text(deep));
  deep = std::string(10'001, 'x');
  // A 1 stands before the object in each list, so the search finds the text only if it goes on
  // past the first element.
  for (int i = 0; i < 100; ++i) deep = json::array({1, json::object({{"k", deep}})});
  EXPECT_TRUE(has_long_text(deep));
}

}  // namespace
}  // namespace wq
