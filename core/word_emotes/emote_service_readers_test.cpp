/*
 * Hands hand-built JSON answers to the readers of the three services and compares what they give
 * with the expected emotes. listed() flattens a result into one string, so a single comparison
 * covers names, order, addresses and overlay flags. seventv() and ffz() build one element in their
 * service's shape, while BetterTTV's elements are written out in place. Good and bad elements
 * stand in the same lists, so a reader that threw or stopped at the first bad one would lose the
 * emotes after it and fail.
 */
#include "core/word_emotes/emote_service_readers.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

using nlohmann::json;

// Emotes written short: "name url" with " over" for an overlay, joined by " | ".
std::string listed(const std::vector<WordEmote>& emotes) {
  // An empty result gives "", which is how the tests below say that nothing was read.
  std::string text;
  for (const WordEmote& emote : emotes) {
    if (!text.empty()) text += " | ";
    text += emote.name + " " + emote.url + (emote.overlay ? " over" : "");
  }
  return text;
}

TEST(EmoteServiceReaders, AbsoluteAddresses) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://cdn.7tv.app/emote/1", "https://cdn.7tv.app/emote/1"},
      {"//cdn.7tv.app/emote/1", "https://cdn.7tv.app/emote/1"},
      {"//", "https://"},
      {"https://", std::nullopt},
      {"https://x", "https://x"},
      {"http://cdn.7tv.app/emote/1", std::nullopt},
      {"HTTPS://cdn.7tv.app/emote/1", std::nullopt},
      {"/emote/1", std::nullopt},
      {"cdn.7tv.app/emote/1", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(absolute_emote_url(text), expected) << text;
}

// `name` and `host` are JSON values rather than strings so that a test can put a number or null in
// their place. Null `flags` leaves the key out altogether, which is the plain emote's case.
json seventv(const json& name, const json& host, const json& flags = nullptr) {
  // The doubled braces matter: {{"url", host}} is an object with one key, while {"url", host}
  // would be an array of two values.
  json element = {{"name", name}, {"data", {{"host", {{"url", host}}}}}};
  if (!flags.is_null()) element["flags"] = flags;
  return element;
}

// An emote is an overlay when its flags are a non-negative integer with the lowest bit set: 1 and
// 3 are, 2 is not. Flags of -1, 1.5 or "1" don't cost the emote its place, they only read as no
// overlay. The last five elements are skipped: an http address, a number as name, a null address,
// a string instead of an object, and an object without "data".
TEST(EmoteServiceReaders, SevenTv) {
  const json elements = json::array({
      seventv("plain", "//cdn.7tv.app/emote/a"),
      seventv("one", "https://cdn.7tv.app/emote/b", 1),
      seventv("three", "//cdn.7tv.app/emote/c", 3),
      seventv("two", "//cdn.7tv.app/emote/d", 2),
      seventv("minus", "//cdn.7tv.app/emote/e", -1),
      seventv("half", "//cdn.7tv.app/emote/f", 1.5),
      seventv("text", "//cdn.7tv.app/emote/g", "1"),
      seventv("http", "http://cdn.7tv.app/emote/h"),
      seventv(5, "//cdn.7tv.app/emote/i"),
      seventv("nohost", nullptr),
      "not an object",
      json{{"name", "nodata"}},
  });
  // The address in the element is only a base: the reader makes it absolute and adds "/1x.webp".
  // Seven of the twelve elements remain, in their order.
  const std::string expected =
      "plain https://cdn.7tv.app/emote/a/1x.webp | one https://cdn.7tv.app/emote/b/1x.webp over | "
      "three https://cdn.7tv.app/emote/c/1x.webp over | two https://cdn.7tv.app/emote/d/1x.webp | "
      "minus https://cdn.7tv.app/emote/e/1x.webp | half https://cdn.7tv.app/emote/f/1x.webp | "
      "text https://cdn.7tv.app/emote/g/1x.webp";
  EXPECT_EQ(listed(seventv_channel_emotes({{"emote_set", {{"emotes", elements}}}})), expected);
  EXPECT_EQ(listed(seventv_global_emotes({{"emotes", elements}})), expected);
  // A list somewhere else, or not a list, gives nothing.
  for (const json& answer : {json{{"emotes", elements}}, json{{"emote_set", {{"emotes", {{"a", 1}}}}}},
                             json{{"emote_set", nullptr}}, json::array(), json("x")})
    EXPECT_EQ(listed(seventv_channel_emotes(answer)), "") << answer.dump();
  // The global reader looks for "emotes" at the top only, so a channel's answer gives it nothing.
  EXPECT_EQ(listed(seventv_global_emotes({{"emote_set", {{"emotes", elements}}}})), "");
}

// A name of 200 characters is kept; a longer one leaves its emote out, as
// no chat word is that long (each character here is two bytes).
TEST(EmoteServiceReaders, OverlongNamesAreLeftOut) {
  // These 200 characters take 400 bytes, so a limit counted in bytes would wrongly drop the name.
  std::string longest;
  for (int i = 0; i < 200; ++i) longest += "\u00E9";
  // The second name has 201 characters, one past the limit. The short one at the end shows that
  // reading goes on after the overlong ones.
  const json elements = json::array({seventv(longest, "//cdn.7tv.app/emote/a"),
                                     seventv(longest + "x", "//cdn.7tv.app/emote/b"),
                                     seventv(std::string(20000, 'k'), "//cdn.7tv.app/emote/c"),
                                     seventv("short", "//cdn.7tv.app/emote/d")});
  EXPECT_EQ(listed(seventv_global_emotes({{"emotes", elements}})),
            longest + " https://cdn.7tv.app/emote/a/1x.webp | short https://cdn.7tv.app/emote/d/1x.webp");
  // The same limit holds for BetterTTV's "code": 201 one-byte characters are one too many.
  EXPECT_EQ(listed(bttv_global_emotes(json::array({{{"id", "g"}, {"code", std::string(201, 'k')}}}),
                                      "https://cdn.betterttv.net")),
            "");
}

// Unlike a 7TV overlay, which is kept and marked, a BetterTTV emote with "modifier" true is left
// out; false reads like a missing key. The id becomes part of the picture's path, so "../x" is
// refused, as is an id that is a number.
TEST(EmoteServiceReaders, BetterTtv) {
  const std::string host = "https://cdn.betterttv.net";
  const json channel = {
      {"channelEmotes", json::array({{{"id", "abc123"}, {"code", "mine"}},
                                     {{"id", "zzz"}, {"code", "hat"}, {"modifier", true}},
                                     {{"id", "yyy"}, {"code", "kept"}, {"modifier", false}},
                                     {{"id", "../x"}, {"code", "sneaky"}},
                                     {{"id", 12}, {"code", "numeric"}},
                                     {{"id", "q"}, {"code", 7}}})},
      {"sharedEmotes", json::array({{{"id", ""}, {"code", "empty id"}}, {{"code", "no id"}}})},
  };
  // Two of the six channel emotes remain, followed by the shared one that has an id.
  EXPECT_EQ(listed(bttv_channel_emotes(channel, host)),
            "mine https://cdn.betterttv.net/emote/abc123/1x | kept https://cdn.betterttv.net/emote/yyy/1x | "
            "empty id https://cdn.betterttv.net/emote//1x");
  // A missing "channelEmotes" doesn't keep the shared list from being read.
  EXPECT_EQ(listed(bttv_channel_emotes({{"sharedEmotes", {{{"id", "s"}, {"code", "shared"}}}}}, host)),
            "shared https://cdn.betterttv.net/emote/s/1x");
  EXPECT_EQ(listed(bttv_global_emotes(json::array({{{"id", "g"}, {"code", "global"}}}), host)),
            "global https://cdn.betterttv.net/emote/g/1x");
  // The global list is the answer itself, so an object gives nothing even when it holds lists.
  EXPECT_EQ(listed(bttv_global_emotes(channel, host)), "");
}

// The "2" picture has an address of its own, so a reader that took it instead of "1" would show in
// the result. A null `modifier` leaves the key out.
json ffz(const std::string& name, const json& one, const json& modifier = nullptr) {
  json element = {{"name", name}, {"urls", {{"1", one}, {"2", "//cdn.frankerfacez.com/x/2"}}}};
  if (!modifier.is_null()) element["modifier"] = modifier;
  return element;
}

// Here "modifier" marks an overlay and the emote is kept. Only the boolean true counts: "flat" has
// the number 1 and stays a plain emote.
TEST(EmoteServiceReaders, FrankerFaceZ) {
  // A json object keeps its keys sorted as strings, so the order 9, 10, 3 written here is lost
  // when the value is built. Sets "4" and "5" have the wrong shape and must cost only themselves,
  // not the sets around them.
  const json sets = {
      {"9", {{"emoticons", {ffz("nine", "//cdn.frankerfacez.com/emote/9/1")}}}},
      {"10",
       {{"emoticons",
         {ffz("ten", "https://cdn.frankerfacez.com/emote/10/1", true),
          ffz("flat", "//cdn.frankerfacez.com/f", 1), ffz("http", "http://cdn.frankerfacez.com/h"),
          json{{"name", "array urls"}, {"urls", {"a", "b"}}}}}}},
      {"3", {{"emoticons", {ffz("three", "//cdn.frankerfacez.com/emote/3/1")}}}},
      {"4", "not a set"},
      {"5", {{"emoticons", "not a list"}}},
  };
  // Sets by their keys as text: 10 before 3 before 9.
  EXPECT_EQ(listed(ffz_channel_emotes({{"sets", sets}})),
            "ten https://cdn.frankerfacez.com/emote/10/1 over | flat https://cdn.frankerfacez.com/f | "
            "three https://cdn.frankerfacez.com/emote/3/1 | nine https://cdn.frankerfacez.com/emote/9/1");

  // Only plain non-negative integers name a default set: "10", -3 and 3.0 are passed over although
  // sets 10 and 3 exist. Id 4 finds something that is not a set and adds nothing. [10, 9] gives
  // ten before nine, so the ids are not put in numeric order.
  const std::vector<std::pair<json, std::string>> globals = {
      {json::array({3, 4}), "three https://cdn.frankerfacez.com/emote/3/1"},
      {json::array({9, "10", -3, 3.0}), "nine https://cdn.frankerfacez.com/emote/9/1"},
      {json::array({10, 9}),
       "ten https://cdn.frankerfacez.com/emote/10/1 over | flat https://cdn.frankerfacez.com/f | "
       "nine https://cdn.frankerfacez.com/emote/9/1"},
      {json::array(), ""},
      {json("3"), ""},
      {nullptr, ""},
  };
  for (const auto& [defaults, expected] : globals) {
    json answer = {{"sets", sets}};
    // Null stands for an answer without "default_sets", which gives no emotes rather than every
    // set.
    if (!defaults.is_null()) answer["default_sets"] = defaults;
    EXPECT_EQ(listed(ffz_global_emotes(answer)), expected) << defaults.dump();
  }
  EXPECT_EQ(listed(ffz_channel_emotes({{"sets", json::array()}})), "");
}

}  // namespace
}  // namespace wq
