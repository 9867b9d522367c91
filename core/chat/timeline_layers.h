#pragma once
// The timeline layers: named, coloured groups of words and emotes whose
// occurrences in a VOD's chat the player's timeline draws, the chat event
// kinds it shows and which marks it shows. Kept as one record in the file
// "layers.json" of the application data folder; the front end does all
// matching, so the record is stored and answered as it comes, unchecked.
//
// Reading accepts each record as a JSON object (unknown keys ignored, absent
// optional keys taking their defaults, null only for "channel" and "emote")
// or as an array of its values in key order; a file may also be a bare array
// of layers. Writing always gives the object form with every key.

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/chat/chat_records.h"

namespace wq {

struct LayerTerm {
  std::string text;
  std::optional<std::string> emote;  // the picture's address when the text names an emote
  bool operator==(const LayerTerm&) const = default;
};

// The channel a layer is limited to.
struct LayerChannel {
  std::string platform;
  std::string channel;
  bool operator==(const LayerChannel&) const = default;
};

struct Layer {
  std::string id;  // not required to be unique
  std::string name;
  std::string color;
  std::vector<LayerTerm> terms;
  bool visible = false;
  std::optional<LayerChannel> channel;  // none: every VOD
  bool operator==(const Layer&) const = default;
};

struct MarkSources {
  bool user = true;
  bool imported = true;
  bool operator==(const MarkSources&) const = default;
};

struct Timeline {
  std::vector<Layer> layers;
  std::vector<ChatKind> events;  // order and repeats kept
  MarkSources marks;
  bool operator==(const Timeline&) const = default;
};

// Laughter (shown), Hype and Clip it.
std::vector<Layer> default_layers();
// The default layers, no events, both mark sources.
Timeline default_timeline();

// Reads a timeline record; the reason on failure ("missing field `layers`",
// "invalid type: ...", "unknown variant ...").
Result<Timeline> timeline_from_json(const nlohmann::json& value);
// The compact answer form: every key, in record order.
nlohmann::ordered_json timeline_json(const Timeline& timeline);
// The file's text: two-space indentation, no line break at the end.
std::string timeline_file_text(const Timeline& timeline);

// The timeline kept in the file. A file that cannot be read gives the
// defaults silently; one that can be read but holds neither a timeline nor a
// bare array of layers gives the defaults and one line on `diagnostics`
// ("<path>: unreadable, using the default layers: <reason>"). Never writes.
Timeline load_timeline(const std::filesystem::path& path, std::FILE* diagnostics = stderr);
// Replaces the file whole through "layers.tmp" beside it; fails with the
// file operation's error, leaving the previous file as it was.
Result<void> save_timeline(const std::filesystem::path& path, const Timeline& timeline);

}  // namespace wq
