/*
 * Turns the list of playable codecs into three things: JSON on disk, a yes or no for a finished
 * file, and a yt-dlp format selector. The enum values index the name and pattern tables, so JSON,
 * stream names and selectors all depend on the tables' order. Reading is strict inside, where the
 * first bad codec fails the whole text, but the file reader turns a failure into the defaults. The
 * selector is a list of alternatives in falling order of preference, each passed through the
 * protocol filter at the end.
 */
#include "core/fetch/playable.h"

#include <array>
#include <fstream>
#include <iterator>
#include <set>

#include "core/base/file_ops.h"
#include "core/base/json_text.h"
#include "core/fetch/fill_text.h"
#include "core/fetch/whole_file.h"

namespace wq {

namespace {

// Same order as VideoCodec, and as kVideoPatterns below: position 3 is h264 in all three. Moving
// an entry in one alone would store or select the wrong codec.
constexpr std::array<std::string_view, 4> kVideoNames{"av1", "vp9", "hevc", "h264"};
constexpr std::array<std::string_view, 5> kAudioNames{"opus", "aac", "mp3", "vorbis", "flac"};
// Anchored at the start only, so they match full codec strings by their prefix: `avc1.64001f`
// matches the h264 pattern.
constexpr std::array<std::string_view, 4> kVideoPatterns{"^(av01|av1)", "^(vp09|vp9)",
                                                         "^(hvc1|hev1|hevc|h265)", "^(avc1|avc3|h264)"};
constexpr std::array<std::string_view, 5> kAudioPatterns{"^opus", "^(mp4a|aac)", "^mp3", "^vorbis", "^flac"};
// Excluded from the fallback alternatives whatever the probe reported, since neither codec has a
// place in VideoCodec.
constexpr std::string_view kNeverPattern = "^(vp8|theora)";

std::string_view pattern(VideoCodec codec) {
  return kVideoPatterns[static_cast<std::size_t>(codec)];
}
std::string_view pattern(AudioCodec codec) {
  return kAudioPatterns[static_cast<std::size_t>(codec)];
}

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

// A codec written as its name or as {name: null}.
template <typename Codec, std::size_t N>
Result<Codec> codec_from_json(const nlohmann::json& value, const std::array<std::string_view, N>& names) {
  auto named = enum_name_from_json(value, "a codec name");
  if (!named) return fail(std::move(named.error()));
  const std::string& name = *named;
  const auto index = index_of(names, name);
  if (!index) return fail("unknown codec `" + name + "`");
  // The position in the name table is the enum's value.
  return static_cast<Codec>(*index);
}

Result<std::vector<std::pair<VideoCodec, AudioCodec>>> pairs_from_json(const nlohmann::json& value) {
  if (!value.is_array()) return fail(json_invalid_type(value, "a list of codec pairs"));
  std::vector<std::pair<VideoCodec, AudioCodec>> pairs;
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2) return fail(json_invalid_type(pair, "a pair of codecs"));
    auto video = codec_from_json<VideoCodec>(pair[0], kVideoNames);
    if (!video) return fail(video.error());
    auto audio = codec_from_json<AudioCodec>(pair[1], kAudioNames);
    if (!audio) return fail(audio.error());
    pairs.emplace_back(*video, *audio);
  }
  return pairs;
}

Result<std::vector<AudioCodec>> audio_from_json(const nlohmann::json& value) {
  if (!value.is_array()) return fail(json_invalid_type(value, "a list of codecs"));
  std::vector<AudioCodec> codecs;
  for (const auto& item : value) {
    auto codec = codec_from_json<AudioCodec>(item, kAudioNames);
    if (!codec) return fail(codec.error());
    codecs.push_back(*codec);
  }
  return codecs;
}

}  // namespace

Result<Playable> playable_from_json_value(const nlohmann::json& value) {
  const nlohmann::json* video = nullptr;
  const nlohmann::json* audio = nullptr;
  if (value.is_array()) {
    if (value.size() != 2) return fail(json_invalid_type(value, "struct Playable"));
    video = &value[0];
    audio = &value[1];
  } else if (value.is_object()) {
    // Both keys are tested first because operator[] on a const nlohmann object must not be given a
    // key that is absent.
    if (!value.contains("video")) return fail("missing field `video`");
    if (!value.contains("audio")) return fail("missing field `audio`");
    video = &value["video"];
    audio = &value["audio"];
  } else {
    return fail(json_invalid_type(value, "struct Playable"));
  }
  auto pairs = pairs_from_json(*video);
  if (!pairs) return fail(pairs.error());
  auto codecs = audio_from_json(*audio);
  if (!codecs) return fail(codecs.error());
  return Playable{std::move(*pairs), std::move(*codecs)};
}

Result<Playable> playable_from_json(std::string_view text) {
  // A repeated key fails the whole text instead of letting one of its values win.
  auto value = parse_json_refusing_duplicates(text);
  if (!value) return fail(value.error());
  return playable_from_json_value(*value);
}

// Built by hand because nlohmann's default object sorts its keys, which would put "audio" first.
// The codec names need no escaping.
std::string playable_to_json(const Playable& playable) {
  std::string out = "{\"video\":[";
  for (std::size_t i = 0; i < playable.video.size(); ++i) {
    if (i) out += ',';
    out += fill_text("[\"{}\",\"{}\"]", {kVideoNames[static_cast<std::size_t>(playable.video[i].first)],
                                         kAudioNames[static_cast<std::size_t>(playable.video[i].second)]});
  }
  out += "],\"audio\":[";
  for (std::size_t i = 0; i < playable.audio.size(); ++i) {
    if (i) out += ',';
    out += fill_text("\"{}\"", {kAudioNames[static_cast<std::size_t>(playable.audio[i])]});
  }
  out += "]}";
  return out;
}

Playable parse_playable(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Empty braces still run the member initializers, so this is the h264 with aac default, not a
  // Playable with empty lists.
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  // Empty or blank text, or a bare value such as a quoted string, gives the defaults without being
  // parsed.
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first == std::string::npos || (text[first] != '[' && text[first] != '{')) return {};
  auto playable = playable_from_json(text);
  return playable ? *playable : Playable{};
}

Result<void> store_playable(const std::filesystem::path& app_data_dir, const Playable& playable) {
  const auto target = app_data_dir / kPlayableFileName;
  auto temporary = target;
  // Gives playable.tmp in the same folder, so the rename stays within one file system. When the
  // write fails, the function returns before the old file is touched.
  temporary.replace_extension("tmp");
  if (auto wrote = write_whole_file(temporary, playable_to_json(playable)); !wrote) return wrote;
  return real_file_ops().rename(temporary, target);
}

bool is_playable(const Playable& playable, const Streams& streams) {
  // A file without sound counts as not playable, even if its picture codec is known.
  if (!streams.audio) return false;
  // Names must match the table exactly: "H264" or "aac_latm" is unknown and so not playable.
  const auto audio = index_of(kAudioNames, *streams.audio);
  if (!audio) return false;
  const auto sound = static_cast<AudioCodec>(*audio);
  if (!streams.video)
    return std::find(playable.audio.begin(), playable.audio.end(), sound) != playable.audio.end();
  const auto video = index_of(kVideoNames, *streams.video);
  if (!video) return false;
  // Picture and sound are looked up as a pair. With h264+aac and vp9+opus listed, h264 with opus
  // is still refused.
  const std::pair pair{static_cast<VideoCodec>(*video), sound};
  return std::find(playable.video.begin(), playable.video.end(), pair) != playable.video.end();
}

std::string with_protocol_filter(std::string_view alternative) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    // Splits at each '+', even one inside brackets, so no pattern may contain that character.
    // "a+b" gives two filtered pieces, and "bv+" gives a filtered empty piece after the plus.
    const auto plus = alternative.find('+', start);
    out += alternative.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    out += kProtocolFilter;
    if (plus == std::string_view::npos) return out;
    out += '+';
    start = plus + 1;
  }
}

// yt-dlp takes the first alternative that matches, so their order is the preference: playable
// pairs within the cap, other files within the cap that aren't known to be unplayable, playable
// pairs above the cap, sound alone, then anything.
std::string player_format_selector(const Playable& playable, std::uint32_t height) {
  const std::string cap = std::to_string(height);
  std::vector<std::string> alternatives;
  for (const auto& [video, audio] : playable.video) {
    // For each pair, separate picture and sound streams to merge come before a single file holding
    // both.
    alternatives.push_back(
        fill_text("bv*[height<={}][vcodec~='{}']+ba[acodec~='{}']", {cap, pattern(video), pattern(audio)}));
    alternatives.push_back(
        fill_text("b[height<={}][vcodec~='{}'][acodec~='{}']", {cap, pattern(video), pattern(audio)}));
  }
  // Rules out the picture codecs that no pair offers. The '?' lets a format through when its codec
  // isn't known. With the default h264 pair, this excludes av1, vp9 and hevc, then the
  // never-played ones.
  std::string exclusion;
  for (std::size_t i = 0; i < kVideoNames.size(); ++i) {
    const auto codec = static_cast<VideoCodec>(i);
    const bool offered = std::any_of(playable.video.begin(), playable.video.end(),
                                     [&](const auto& pair) { return pair.first == codec; });
    if (!offered) exclusion += fill_text("[vcodec!~=?'{}']", {kVideoPatterns[i]});
  }
  exclusion += fill_text("[vcodec!~=?'{}']", {kNeverPattern});
  // Here the sound codec isn't checked, and a single file comes before a merge.
  for (std::string_view container : {"[ext=mp4]", "[ext!=ogv]"}) {
    alternatives.push_back(fill_text("b[height<={}]{}{}", {cap, container, exclusion}));
    alternatives.push_back(fill_text("bv*[height<={}]{}{}+ba", {cap, container, exclusion}));
  }
  // Reached when nothing above matched. It asks for the worst format over the cap, not the best,
  // to overshoot the height as little as possible.
  for (const auto& [video, audio] : playable.video) {
    alternatives.push_back(
        fill_text("wv*[height>{}][vcodec~='{}']+ba[acodec~='{}']", {cap, pattern(video), pattern(audio)}));
    alternatives.push_back(
        fill_text("w[height>{}][vcodec~='{}'][acodec~='{}']", {cap, pattern(video), pattern(audio)}));
  }
  // `vcodec=none` keeps this to sound-only formats.
  for (AudioCodec audio : playable.audio)
    alternatives.push_back(fill_text("ba[vcodec=none][acodec~='{}']", {pattern(audio)}));
  // The last two have no codec or height condition; the protocol filter still applies to them.
  alternatives.push_back("ba");
  alternatives.push_back("b");
  std::string selector;
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    if (i) selector += '/';
    selector += with_protocol_filter(alternatives[i]);
  }
  return selector;
}

}  // namespace wq
