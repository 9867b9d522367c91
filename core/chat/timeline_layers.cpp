/*
 * Turns timeline records from JSON into structs and back, and loads and saves the file that holds
 * them. On reading, record_object first brings each record to its object form, the fields are then
 * picked by key, and the first failure at any depth ends the whole conversion. Loading tries the
 * text as a timeline, then as a bare array of layers, and falls back to the defaults. Saving goes
 * the other way, through the same JSON the page is answered with.
 */
#include "core/chat/timeline_layers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <span>
#include <string_view>

#include "core/base/file_ops.h"
#include "core/base/json_text.h"
#include "core/base/unique_fd.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

using json = nlohmann::json;

// Each record's keys in the order of its array form.
constexpr const char* TIMELINE_KEYS[] = {"layers", "events", "marks"};
constexpr const char* MARK_SOURCES_KEYS[] = {"user", "imported"};
// Position alone gives a value in the array form its meaning, so reordering these names would
// change how such arrays read, while objects would read as before.
constexpr const char* LAYER_KEYS[] = {"id", "name", "color", "terms", "visible", "channel"};
constexpr const char* TERM_KEYS[] = {"text", "emote"};
constexpr const char* CHANNEL_KEYS[] = {"platform", "channel"};

// A record given as an object, or as an array of at least `least` of its
// values in key order, turned into the object form.
Result<json> record_object(const json& value, std::string_view record, std::span<const char* const> keys,
                           size_t least) {
  // Passes unchecked: missing or mistyped keys come to light when the caller looks them up.
  if (value.is_object()) return value;
  const std::string expected = "struct " + std::string(record);
  if (!value.is_array()) return fail(json_invalid_type(value, expected));
  // The upper bound also keeps `key` below from running past the end of `keys`. A layer of 5
  // values, where 6 are the least, fails with "invalid length 5, expected struct Layer with 6
  // elements".
  if (value.size() < least || value.size() > keys.size())
    return fail("invalid length " + std::to_string(value.size()) + ", expected " + expected + " with " +
                std::to_string(keys.size()) + " elements");
  json object = json::object();
  auto key = keys.begin();
  // A short array leaves its last keys absent, exactly as an object without them: marks given as
  // [false] become {"user": false}, and "imported" keeps its default.
  for (const json& element : value) object[*key++] = element;
  return object;
}

// All or nothing: the first element that `read` refuses fails the list with that element's error.
// An empty array gives an empty list.
template <typename T, typename Read>
Result<std::vector<T>> list_of(const json& value, Read read) {
  if (!value.is_array()) return fail(json_invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const json& element : value) {
    WQ_TRY(T item, read(element));
    items.push_back(std::move(item));
  }
  return items;
}

Result<LayerTerm> term_from_json(const json& value) {
  // With a least of 2 the array form has to spell out the emote, as in ["a", null]; only the
  // object form may leave it out.
  WQ_TRY(const json object, record_object(value, "Term", TERM_KEYS, 2));
  LayerTerm term;
  WQ_TRY(term.text, required_json_string(object, "text"));
  if (const json* emote = json_field(object, "emote"); emote && !emote->is_null()) {
    WQ_TRY(term.emote, json_string(*emote));
  }
  return term;
}

Result<LayerChannel> channel_from_json(const json& value) {
  WQ_TRY(const json object, record_object(value, "Channel", CHANNEL_KEYS, 2));
  LayerChannel channel;
  WQ_TRY(channel.platform, required_json_string(object, "platform"));
  WQ_TRY(channel.channel, required_json_string(object, "channel"));
  return channel;
}

Result<Layer> layer_from_json(const json& value) {
  // All six values are needed in the array form, so a layer for every VOD ends in null there.
  WQ_TRY(const json object, record_object(value, "Layer", LAYER_KEYS, 6));
  Layer layer;
  WQ_TRY(layer.id, required_json_string(object, "id"));
  WQ_TRY(layer.name, required_json_string(object, "name"));
  WQ_TRY(layer.color, required_json_string(object, "color"));
  WQ_TRY(const json* terms, required_json_field(object, "terms"));
  WQ_TRY(layer.terms, list_of<LayerTerm>(*terms, term_from_json));
  WQ_TRY(const json* visible, required_json_field(object, "visible"));
  WQ_TRY(layer.visible, json_bool(*visible));
  // Absent and null both mean no limit, but an empty object is read as a channel and fails for
  // want of "platform".
  if (const json* channel = json_field(object, "channel"); channel && !channel->is_null()) {
    WQ_TRY(layer.channel, channel_from_json(*channel));
  }
  return layer;
}

Result<std::vector<Layer>> layers_from_json(const json& value) {
  return list_of<Layer>(value, layer_from_json);
}

// A kind by its name, or as an object whose only key is the name, holding null.
Result<ChatKind> event_kind_from_json(const json& value) {
  auto named = enum_name_from_json(value, "enum ChatKind");
  if (!named) return fail(std::move(named.error()));
  const std::string& name = *named;
  const auto kind = parse_enum(chat_kind_names, name);
  if (!kind)
    return fail("unknown variant `" + name + "`, expected one of " + enum_names_listed(chat_kind_names));
  return *kind;
}

Result<MarkSources> marks_from_json(const json& value) {
  // A least of 0 lets an empty array stand for both defaults.
  WQ_TRY(const json object, record_object(value, "MarkSources", MARK_SOURCES_KEYS, 0));
  MarkSources marks;
  // Null is not taken as absent here, unlike a layer's "channel": it reaches json_bool and fails
  // the record.
  if (const json* user = json_field(object, "user")) {
    WQ_TRY(marks.user, json_bool(*user));
  }
  if (const json* imported = json_field(object, "imported")) {
    WQ_TRY(marks.imported, json_bool(*imported));
  }
  return marks;
}

Layer default_layer(const char* id, const char* name, const char* color,
                    std::initializer_list<const char*> words, bool visible) {
  // Filled by position, so the values must follow the order of Layer's fields; the empty braces
  // are the terms, added below.
  Layer layer{id, name, color, {}, visible, std::nullopt};
  for (const char* word : words) layer.terms.push_back({word, std::nullopt});
  return layer;
}

// The whole file, or none when it cannot be read (absent, no access, a folder).
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  // Opening a folder for reading can succeed; it is then the first read that fails and gives none.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    // A read interrupted by a signal is tried again; this test must come before the general one
    // for failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    // End of the file. An empty file gives an empty text, not none, so load_timeline reports it as
    // unreadable instead of staying silent.
    if (got == 0) return text;
    text.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace

std::vector<Layer> default_layers() {
  return {
      default_layer("laughter", "Laughter", "#f59e0b", {"KEKW", "LUL", "OMEGALUL", "LMAO", "LOL", "ICANT"},
                    true),
      default_layer("hype", "Hype", "#ec4899", {"Pog", "PogChamp", "POGGERS", "PogU", "W"}, false),
      default_layer("clip", "Clip it", "#ef4444", {"clip", "clipped", "clip it"}, false),
  };
}

Timeline default_timeline() {
  // The last braces leave MarkSources to its member defaults, both true.
  return {default_layers(), {}, {}};
}

Result<Timeline> timeline_from_json(const json& value) {
  // An empty array is too short for a timeline, so load_timeline goes on to read it as a bare list
  // of no layers.
  WQ_TRY(const json object, record_object(value, "Timeline", TIMELINE_KEYS, 1));
  Timeline timeline;
  WQ_TRY(const json* layers, required_json_field(object, "layers"));
  WQ_TRY(timeline.layers, layers_from_json(*layers));
  if (const json* events = json_field(object, "events")) {
    WQ_TRY(timeline.events, list_of<ChatKind>(*events, event_kind_from_json));
  }
  if (const json* marks = json_field(object, "marks")) {
    WQ_TRY(timeline.marks, marks_from_json(*marks));
  }
  return timeline;
}

nlohmann::ordered_json timeline_json(const Timeline& timeline) {
  using ordered = nlohmann::ordered_json;
  // Started as an array so that no layers are written as [], not as null, which list_of would
  // refuse on the next load.
  ordered layers = ordered::array();
  for (const Layer& layer : timeline.layers) {
    ordered terms = ordered::array();
    for (const LayerTerm& term : layer.terms)
      terms.push_back({{"text", term.text}, {"emote", term.emote ? ordered(*term.emote) : ordered()}});
    // Stays null, and is written so, when the layer has no channel.
    ordered channel;
    if (layer.channel) channel = {{"platform", layer.channel->platform}, {"channel", layer.channel->channel}};
    layers.push_back({{"id", layer.id},
                      {"name", layer.name},
                      {"color", layer.color},
                      {"terms", std::move(terms)},
                      {"visible", layer.visible},
                      {"channel", std::move(channel)}});
  }
  ordered events = ordered::array();
  for (const ChatKind kind : timeline.events) events.push_back(chat_kind_name(kind));
  return {{"layers", std::move(layers)},
          {"events", std::move(events)},
          {"marks", {{"user", timeline.marks.user}, {"imported", timeline.marks.imported}}}};
}

std::string timeline_file_text(const Timeline& timeline) {
  // With `replace`, bytes that aren't UTF-8 become replacement characters; the default handler
  // would throw. Such a text therefore reads back changed.
  return timeline_json(timeline).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Timeline load_timeline(const std::filesystem::path& path, std::FILE* diagnostics) {
  const std::optional<std::string> text = read_whole(path);
  if (!text) return default_timeline();
  Error reason;
  if (auto document = parse_json_refusing_duplicates(*text); !document) {
    reason = std::move(document.error());
  } else if (auto timeline = timeline_from_json(*document)) {
    // This attempt's error is dropped when it fails. An unknown event kind in an object file is
    // thus reported as the bare-array reading's "expected a sequence".
    return std::move(*timeline);
  } else if (auto layers = layers_from_json(*document)) {
    // A bare array of layers is the whole list.
    return {std::move(*layers), {}, {}};
  } else {
    reason = std::move(layers.error());
  }
  if (diagnostics)
    std::fprintf(diagnostics, "%s: unreadable, using the default layers: %s\n", path.c_str(),
                 reason.text().c_str());
  return default_timeline();
}

Result<void> save_timeline(const std::filesystem::path& path, const Timeline& timeline) {
  auto temporary = path;
  // Swaps only the extension, so layers.json is written through layers.tmp in the same folder.
  // That folder has to exist already, or the save fails.
  temporary.replace_extension("tmp");
  return write_file_whole(real_file_ops(), path, timeline_file_text(timeline), {.temporary = temporary});
}

}  // namespace wq
