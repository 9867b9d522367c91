/*
 * Pins which payloads the argument reader accepts and the exact sentence it gives for each
 * refusal. Signatures are written as text, turned into a Signature by parse_signature and passed
 * with a parsed payload to read_arguments; the tests then compare the error text or read values
 * back through Args. Record readers are registered by name outside the test objects, so the
 * table's cases for Unread hold only while nothing registers a reader under that name. The last
 * test covers the signature text itself, which the others rely on.
 */
#include "desktop/commands/arguments.h"

#include <gtest/gtest.h>

#include "core/base/json_text.h"
#include "desktop/commands/testing/signature_text.h"

namespace wq {
namespace {

using nlohmann::json;

// The payload stays text until the case runs because the spelling of a number matters: the parser
// stores 5 as an integer and 5.0 as a floating point value, and the reader treats them
// differently.
struct ReadCase {
  const char* signature;
  const char* payload;  // JSON text
  const char* error;    // expected sentence, or nullptr when the read passes
};

// Gives the refusal sentence, or an empty string when the read passes. The signature has to parse:
// ASSERT_TRUE can't be used in a function that returns a value, so a failed parse is recorded here
// without ending the helper.
std::string read_error(const char* signature, const char* payload) {
  auto parsed = parse_signature(signature);
  EXPECT_TRUE(parsed) << signature;
  auto value = json::parse(payload);
  // The payload goes in by pointer because a null pointer has its own meaning, a raw-byte call.
  auto args = read_arguments("cmd", *parsed, &value);
  return args ? "" : args.error().text();
}

// Each row is one independent read under the command name `cmd`. Together the rows also fix what
// is tolerated: keys the signature doesn't name and extra fields of a Doc are ignored, and null
// counts as absent for an optional argument but is a type mismatch for a required integer or text.
// When two arguments fail, the first in the signature is reported: {"a": "x"} has a wrong `a` and
// no `b`, and the sentence names `a`.
TEST(ArgumentReader, AcceptsAndRefusesEachKindAsDescribed) {
  // The wording for big numbers follows from how the JSON parser stores them. 9223372036854775808
  // is one past the signed range but still fits an unsigned integer, so it is refused as an
  // integer of invalid value. 18446744073709551616 is one past the unsigned range, so the parser
  // falls back to a double and the refusal speaks of floating point `1.8446744073709552e+19`. 1e3
  // is stored as a double too, hence `1000.0`.
  const ReadCase cases[] = {
      // integer: whole numbers across the whole signed range only
      {"id: integer", R"({"id": -1})", nullptr},
      {"id: integer", R"({"id": -9223372036854775808})", nullptr},
      {"id: integer", R"({"id": 9223372036854775807})", nullptr},
      {"id: integer", R"({"id": 9223372036854775808})",
       "invalid args `id` for command `cmd`: invalid value: integer `9223372036854775808`, expected i64"},
      {"id: integer", R"({"id": 5.0})",
       "invalid args `id` for command `cmd`: invalid type: floating point `5.0`, expected i64"},
      {"id: integer", R"({"id": 7.5})",
       "invalid args `id` for command `cmd`: invalid type: floating point `7.5`, expected i64"},
      {"id: integer", R"({"id": 1e3})",
       "invalid args `id` for command `cmd`: invalid type: floating point `1000.0`, expected i64"},
      {"id: integer", R"({"id": "5"})",
       "invalid args `id` for command `cmd`: invalid type: string \"5\", expected i64"},
      {"id: integer", R"({"id": null})",
       "invalid args `id` for command `cmd`: invalid type: null, expected i64"},
      {"id: integer", R"({"id": true})",
       "invalid args `id` for command `cmd`: invalid type: boolean `true`, expected i64"},
      // unsigned: no negatives, the whole unsigned range
      {"ticket: unsigned", R"({"ticket": 18446744073709551615})", nullptr},
      {"ticket: unsigned", R"({"ticket": -1})",
       "invalid args `ticket` for command `cmd`: invalid value: integer `-1`, expected u64"},
      {"ticket: unsigned", R"({"ticket": 18446744073709551616})",
       "invalid args `ticket` for command `cmd`: invalid type: floating point `1.8446744073709552e+19`, "
       "expected u64"},
      // u32
      {"width: u32", R"({"width": 4294967295})", nullptr},
      {"width: u32", R"({"width": 4294967296})",
       "invalid args `width` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
      {"width: u32", R"({"width": -2})",
       "invalid args `width` for command `cmd`: invalid value: integer `-2`, expected u32"},
      // numbers take any JSON number
      {"at: number", R"({"at": 3})", nullptr},
      {"at: number", R"({"at": -0.25})", nullptr},
      {"at: number", R"({"at": "3"})",
       "invalid args `at` for command `cmd`: invalid type: string \"3\", expected f64"},
      {"volume: f32", R"({"volume": 0.5})", nullptr},
      {"volume: f32", R"({"volume": []})",
       "invalid args `volume` for command `cmd`: invalid type: sequence, expected f32"},
      // bool and text
      {"play: bool", R"({"play": false})", nullptr},
      {"play: bool", R"({"play": 1})",
       "invalid args `play` for command `cmd`: invalid type: integer `1`, expected a boolean"},
      {"title: text", R"({"title": ""})", nullptr},
      {"title: text", R"({"title": null})",
       "invalid args `title` for command `cmd`: invalid type: null, expected a string"},
      {"title: text", R"({"title": {}})",
       "invalid args `title` for command `cmd`: invalid type: map, expected a string"},
      // pairs and lists
      {"ranges: [pair]", R"({"ranges": []})", nullptr},
      {"ranges: [pair]", R"({"ranges": [[1, 2.5], [3, 4]]})", nullptr},
      {"ranges: [pair]", R"({"ranges": [[1]]})",
       "invalid args `ranges` for command `cmd`: invalid length 1, expected a tuple of size 2"},
      {"ranges: [pair]", R"({"ranges": [[1, 2, 3]]})",
       "invalid args `ranges` for command `cmd`: invalid length 3, expected a tuple of size 2"},
      {"ranges: [pair]", R"({"ranges": [[1, "2"]]})",
       "invalid args `ranges` for command `cmd`: invalid type: string \"2\", expected f64"},
      {"ids: [integer]", R"({"ids": {"0": 1}})",
       "invalid args `ids` for command `cmd`: invalid type: map, expected a sequence"},
      {"ids: [integer]", R"({"ids": [1, 2.5]})",
       "invalid args `ids` for command `cmd`: invalid type: floating point `2.5`, expected i64"},
      {"paths: [text]", R"({"paths": ["a", "b"]})", nullptr},
      // documents and job kinds
      {"doc: Doc", R"({"doc": {"kind": "edit", "id": 3}})", nullptr},
      {"doc: Doc", R"({"doc": {"kind": "clip", "id": 3}})",
       "invalid args `doc` for command `cmd`: invalid value: string \"clip\", expected `vod` or `edit`"},
      {"doc: Doc", R"({"doc": {"kind": "vod", "id": 1.5}})",
       "invalid args `doc` for command `cmd`: invalid type: floating point `1.5`, expected i64"},
      {"doc: Doc", R"({"doc": {"kind": "vod"}})", "invalid args `doc` for command `cmd`: missing field `id`"},
      {"doc: Doc", R"({"doc": {"id": 3, "kind": "edit", "extra": 1}})", nullptr},
      {"doc: Doc", R"({"doc": ["vod", 7]})", nullptr},
      {"doc: Doc", R"({"doc": ["vod"]})",
       "invalid args `doc` for command `cmd`: invalid length 1, expected struct Doc with 2 elements"},
      {"doc: Doc", R"({"doc": ["clip", 7]})",
       "invalid args `doc` for command `cmd`: invalid value: string \"clip\", expected `vod` or `edit`"},
      {"doc: Doc", R"({"doc": 7})",
       "invalid args `doc` for command `cmd`: invalid type: integer `7`, expected struct Doc"},
      {"kind: JobKind", R"({"kind": "receive"})", nullptr},
      {"kind: JobKind", R"({"kind": "CLIP"})",
       "invalid args `kind` for command `cmd`: invalid value: string \"CLIP\", expected one of `clip`, "
       "`edit`, `erase`, `receive`"},
      // optional arguments: a missing key or null is absent; other values as the kind says
      {"id: integer, shown: bool?", R"({"id": 1})", nullptr},
      {"id: integer, shown: bool?", R"({"id": 1, "shown": null})", nullptr},
      {"id: integer, shown: bool?", R"({"id": 1, "shown": "yes"})",
       "invalid args `shown` for command `cmd`: invalid type: string \"yes\", expected a boolean"},
      {"view: Doc?", R"({"view": null})", nullptr},
      // missing keys; the first failing argument in reading order is reported
      {"vodId: integer", R"({})",
       "invalid args `vodId` for command `cmd`: command cmd missing required key vodId"},
      {"vodId: integer", R"([1])",
       "invalid args `vodId` for command `cmd`: command cmd missing required key vodId"},
      {"a: integer, b: text", R"({"a": "x"})",
       "invalid args `a` for command `cmd`: invalid type: string \"x\", expected i64"},
      {"a: integer, b: text", R"({"a": 1, "unread": [1, 2]})",
       "invalid args `b` for command `cmd`: command cmd missing required key b"},
      // a record kind without a registered reader accepts nothing (the
      // registry refuses to register a command that reads one)
      {"box: Unread", R"({"box": {"theme": "dark"}})",
       "invalid args `box` for command `cmd`: no reader of struct Unread is registered"},
      {"box: Unread", R"({"box": null})",
       "invalid args `box` for command `cmd`: no reader of struct Unread is registered"},
  };
  for (const auto& c : cases) {
    // All rows fail at the same source line, so the trace adds the signature and payload that tell
    // them apart.
    SCOPED_TRACE(std::string(c.signature) + " with " + c.payload);
    // A null expectation becomes an empty string, which is what read_error gives for a pass; a
    // null char pointer must not be compared with a std::string.
    EXPECT_EQ(read_error(c.signature, c.payload), c.error ? c.error : "");
  }
}

// Follows accepted values out through each getter, with one optional argument left out (`ticket`)
// and one sent as null (`title`).
TEST(ArgumentReader, GivesCheckedValuesToTheBody) {
  auto signature = parse_signature(
      "vodId: integer, ticket: unsigned?, ranges: [pair], title: text?, doc: Doc, volume: f32");
  ASSERT_TRUE(signature);
  auto payload = json::parse(
      R"({"vodId": -1, "ranges": [[1, 2.5]], "title": null, "doc": {"kind": "vod", "id": 4}, "volume": 0.5})");
  auto args = read_arguments("cmd", *signature, &payload);
  ASSERT_TRUE(args) << args.error().text();
  EXPECT_EQ(args->get<std::int64_t>("vodId"), -1);
  EXPECT_FALSE(args->has("ticket"));
  EXPECT_EQ(args->optional<std::uint64_t>("ticket"), std::nullopt);
  // The null title isn't kept among the checked values, so a body sees it exactly as it sees the
  // missing ticket and never has to convert null to a string.
  EXPECT_FALSE(args->has("title"));
  // The payload's [1, 2.5] mixes an integer and a floating point number; both become doubles on
  // conversion.
  auto ranges = args->get<std::vector<std::pair<double, double>>>("ranges");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].second, 2.5);
  // A Doc stays the JSON value that was sent, here the object form, so its id is reached by key.
  EXPECT_EQ(args->json("doc")["id"], 4);
  EXPECT_FLOAT_EQ(args->get<float>("volume"), 0.5f);
}

TEST(ArgumentReader, ABytesPayloadRunsOnlyCommandsThatReadNoKey) {
  auto none = parse_signature("none");
  auto keyed = parse_signature("vodId: integer");
  ASSERT_TRUE(none && keyed);
  // With no key to look up, the absent JSON payload is never needed and the read passes.
  EXPECT_TRUE(read_arguments("list_jobs", *none, nullptr));
  auto refused = read_arguments("list_clips", *keyed, nullptr);
  ASSERT_FALSE(refused);
  // The sentence differs from the one for a missing key, so a call sent in the wrong form can be
  // told from one that left an argument out.
  EXPECT_EQ(refused.error().text(),
            "invalid args `vodId` for command `list_clips`: command list_clips expected a value "
            "for key vodId but the IPC call used a bytes payload");
}

// The reader supplies just the description; read_arguments puts the argument and command names in
// front of it. For 3, which is neither null nor an object, the lambda describes the integer and
// the full sentence follows.
TEST(ArgumentReader, RecordReadersDecideForTheirRecords) {
  register_record_reader("Rect", [](const json& value) -> std::optional<std::string> {
    if (value.is_null() || value.is_object()) return std::nullopt;
    return "invalid type: " + describe_json_value(value) + ", expected struct Rect";
  });
  EXPECT_EQ(read_error("rect: Rect", R"({"rect": {"x": 1}})"), "");
  EXPECT_EQ(read_error("rect: Rect", R"({"rect": 3})"),
            "invalid args `rect` for command `cmd`: invalid type: integer `3`, expected struct Rect");
}

// A list of ids (or of records naming one each) is bounded per call: past
// the bound the call is refused with one sentence before anything of it is
// checked or copied. Lists of other kinds have bounds where they are used.
TEST(ArgumentReader, ListsOfIdsAreBoundedPerCall) {
  // This reader accepts whatever it is given, so a refused list of Spot can only be due to its
  // length.
  register_record_reader("Spot", [](const json&) -> std::optional<std::string> { return std::nullopt; });
  auto list_of = [](std::size_t count, const json& element) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
    // this builds {"items": [...]} with the element repeated count times.
    return json{{"items", json(std::vector<json>(count, element))}};
  };
  // The rows sit on both sides of the bound: 100,000 ids pass and 100,001 are refused, and making
  // the argument optional doesn't lift it. Pairs and texts pass at 100,001, as they name no ids.
  struct Case {
    const char* signature;
    std::size_t count;
    json element;
    bool refused;
  } cases[] = {
      {"items: [integer]", kMaxIdsPerCall, 7, false},
      {"items: [integer]", kMaxIdsPerCall + 1, 7, true},
      {"items: [integer]?", kMaxIdsPerCall + 1, 7, true},
      {"items: [Spot]", kMaxIdsPerCall, json::object(), false},
      {"items: [Spot]", kMaxIdsPerCall + 1, json::object(), true},
      {"items: [pair]", kMaxIdsPerCall + 1, json::array({1, 2}), false},
      {"items: [text]", kMaxIdsPerCall + 1, "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signature) + " × " + std::to_string(c.count));
    auto signature = parse_signature(c.signature);
    ASSERT_TRUE(signature);
    const json payload = list_of(c.count, c.element);
    auto args = read_arguments("cmd", *signature, &payload);
    if (c.refused) {
      ASSERT_FALSE(args);
      // The literal pins the words and the next line ties them to the shared function. Unlike
      // other refusals, this one has no "invalid args" prefix.
      EXPECT_EQ(args.error().text(), "One call can name at most 100,000 ids; send them in smaller groups.");
      EXPECT_EQ(args.error().text(), too_many_ids_sentence());
    } else {
      EXPECT_TRUE(args) << args.error().text();
    }
  }
}

// Parsing and writing must be inverse for these texts, down to spacing, `?` and brackets.
TEST(Signature, ReadsAndWritesTheSameText) {
  for (const char* text : {"none", "raw", "id: integer, height: u32?", "items: [Put], bar: bool",
                           "view: Doc?", "ranges: [pair]", "kind: JobKind, id: integer"}) {
    auto parsed = parse_signature(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(signature_text(*parsed), text);
  }
  // In turn: nothing at all, a key without a kind, an unknown kind, a kind without a key, and a
  // trailing comma.
  for (const char* bad : {"", "id", "id: whole", ": integer", "id: integer,"}) {
    EXPECT_FALSE(parse_signature(bad)) << bad;
  }
}

}  // namespace
}  // namespace wq
