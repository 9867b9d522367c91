/*
 * Reads emotes out of the JSON answers of 7TV, BetterTTV and FrankerFaceZ. Each public list reader
 * finds its service's arrays and passes them to read_list with a function that reads one element.
 * An element that lacks a needed field or has too long a name is left out alone, and the rest are
 * still read. A missing or misshapen list simply adds nothing, so a caller can't tell a malformed
 * answer from an empty one. Repeated names are all kept, in the order read.
 */
#include "core/word_emotes/emote_service_readers.h"

#include <algorithm>
#include <set>

#include "core/base/json_text.h"

namespace wq {

namespace {

using json = nlohmann::json;

// The array at a place, or none when it is missing or not an array.
const json* array_at(const json& value, std::string_view pointer) {
  const json* found = json_at(value, pointer);
  return found && found->is_array() ? found : nullptr;
}

// nlohmann stores a parsed whole number as unsigned unless it has a minus sign, but a value built
// in code from a signed integer stays signed, so both forms are accepted.
bool non_negative_integer(const json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Meant for values that passed non_negative_integer, since nlohmann throws when a string, say, is
// read as a number. The unsigned branch keeps numbers above the signed 64-bit range exact.
std::string decimal_of(const json& value) {
  return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                    : std::to_string(value.get<std::int64_t>());
}

bool letters_and_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::optional<WordEmote> seventv_emote(const json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto name = json_string_at(element, "/name");
  const auto host = json_string_at(element, "/data/host/url");
  if (!name || !host) return std::nullopt;
  const auto address = absolute_emote_url(*host);
  if (!address) return std::nullopt;
  const json* flags = json_field(element, "flags");
  // Only the lowest bit counts: flags of 1 or 257 make an overlay, 0 or 256 don't. Missing,
  // negative or non-integer flags leave this false without dropping the emote.
  bool overlay = false;
  if (flags && non_negative_integer(*flags))
    overlay = flags->is_number_unsigned() ? (flags->get<std::uint64_t>() & 1) != 0
                                          : (flags->get<std::int64_t>() & 1) != 0;
  return WordEmote{std::string(*name), *address + "/1x.webp", overlay};
}

std::optional<WordEmote> bttv_emote(const json& element, std::string_view image_host) {
  if (!element.is_object()) return std::nullopt;
  const json* modifier = json_field(element, "modifier");
  // A true "modifier" drops the emote here, whereas ffz_emote keeps such an emote and marks it as
  // an overlay.
  if (modifier && modifier->is_boolean() && modifier->get<bool>()) return std::nullopt;
  const auto id = json_string_at(element, "/id");
  const auto code = json_string_at(element, "/code");
  // The id becomes part of an address path, where a "/", "?" or "#" would change what the address
  // points to.
  if (!id || !code || !letters_and_digits(*id)) return std::nullopt;
  return WordEmote{std::string(*code), std::string(image_host) + "/emote/" + std::string(*id) + "/1x", false};
}

std::optional<WordEmote> ffz_emote(const json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto name = json_string_at(element, "/name");
  // The key "1" of the object "urls" (an array there is no answer of theirs).
  const json* urls = json_field(element, "urls");
  const auto picture = urls && urls->is_object() ? json_string_at(*urls, "/1") : std::nullopt;
  if (!name || !picture) return std::nullopt;
  const auto address = absolute_emote_url(*picture);
  if (!address) return std::nullopt;
  const json* modifier = json_field(element, "modifier");
  return WordEmote{std::string(*name), *address, modifier && modifier->is_boolean() && modifier->get<bool>()};
}

// A name longer than any title the library keeps (200 characters) is no
// word of a chat message: such an emote is left out rather than stored and
// matched against every message.
constexpr std::size_t kLongestEmoteName = 200;

// Counts characters rather than bytes by passing over UTF-8 continuation bytes, whose top two bits
// are 10: "é" takes two bytes and counts once. A name of exactly 200 fits, and the 201st character
// ends the count early.
bool name_fits(std::string_view name) {
  std::size_t characters = 0;
  for (const char byte : name)
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80 && ++characters > kLongestEmoteName) return false;
  return true;
}

// Appends to `into`, so several lists can be gathered into one vector in the order of the calls.
// `read` returns none for an element to leave out.
template <typename Read>
void read_list(const json* list, std::vector<WordEmote>& into, Read&& read) {
  if (!list) return;
  for (const json& element : *list)
    if (auto emote = read(element); emote && name_fits(emote->name)) into.push_back(std::move(*emote));
}

// The emotes of the answer's sets in the order of their keys as text; only
// the sets named in `wanted` unless it is none.
std::vector<WordEmote> ffz_sets(const json& answer, const std::set<std::string>* wanted) {
  std::vector<WordEmote> emotes;
  const json* sets = json_at(answer, "/sets");
  if (!sets || !sets->is_object()) return emotes;
  // nlohmann keeps an object's keys ordered byte by byte.
  for (const auto& [key, set] : sets->items()) {
    if (wanted && !wanted->contains(key)) continue;
    if (!set.is_object()) continue;
    read_list(array_at(set, "/emoticons"), emotes, ffz_emote);
  }
  return emotes;
}

}  // namespace

std::optional<std::string> absolute_emote_url(std::string_view text) {
  if (text.size() > 8 && text.starts_with("https://")) return std::string(text);
  if (text.starts_with("//")) return "https://" + std::string(text.substr(2));
  return std::nullopt;
}

std::vector<WordEmote> seventv_channel_emotes(const json& answer) {
  std::vector<WordEmote> emotes;
  read_list(array_at(answer, "/emote_set/emotes"), emotes, seventv_emote);
  return emotes;
}

std::vector<WordEmote> seventv_global_emotes(const json& answer) {
  std::vector<WordEmote> emotes;
  read_list(array_at(answer, "/emotes"), emotes, seventv_emote);
  return emotes;
}

std::vector<WordEmote> bttv_channel_emotes(const json& answer, std::string_view image_host) {
  std::vector<WordEmote> emotes;
  const auto read = [&](const json& element) { return bttv_emote(element, image_host); };
  // The channel's own emotes go before the shared ones, and the result keeps that order.
  read_list(array_at(answer, "/channelEmotes"), emotes, read);
  read_list(array_at(answer, "/sharedEmotes"), emotes, read);
  return emotes;
}

std::vector<WordEmote> bttv_global_emotes(const json& answer, std::string_view image_host) {
  std::vector<WordEmote> emotes;
  // The global answer is itself the array, not an object holding one as the channel answer is.
  read_list(answer.is_array() ? &answer : nullptr, emotes,
            [&](const json& element) { return bttv_emote(element, image_host); });
  return emotes;
}

std::vector<WordEmote> ffz_channel_emotes(const json& answer) {
  return ffz_sets(answer, nullptr);
}

std::vector<WordEmote> ffz_global_emotes(const json& answer) {
  // "default_sets" lists numbers while the keys of "sets" are text, so each number is turned into
  // decimal text to be compared: 3 picks the set under "3". Entries that are negative or not whole
  // numbers are passed over.
  std::set<std::string> defaults;
  if (const json* list = array_at(answer, "/default_sets"))
    for (const json& entry : *list)
      if (non_negative_integer(entry)) defaults.insert(decimal_of(entry));
  // No defaults means no global emotes. A null pointer would mean the opposite to ffz_sets,
  // letting every set through as the channel reader wants.
  if (defaults.empty()) return {};
  return ffz_sets(answer, &defaults);
}

}  // namespace wq
