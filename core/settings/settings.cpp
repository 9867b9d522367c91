/*
 * Reads, completes and writes the settings as JSON. Text goes through a syntax and duplicate-key
 * pass, then a tree parse, then one typed reader per member, and the first mismatch gives up the
 * whole parse. Normalizing follows a read and precedes a write, so members that depend on each
 * other agree both in memory and in the saved text. Where parse_settings_text reports an error,
 * read_settings falls back to the defaults instead. Saves take turns on one process-wide lock.
 */
#include "core/settings/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

#include "core/base/json_text.h"

namespace wq {

namespace {

using json = nlohmann::json;

// The accepted ids, and also the order in which clean_emote_providers appends those a list lacks.
constexpr std::string_view kProviderIds[] = {"7tv", "bttv", "ffz"};

// The key names the place in the file, with a dotted path for nested values, as in "expected a
// boolean at `emote_providers.on`".
Error wrong_type(const json& value, std::string_view expected, std::string_view key) {
  return Error("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected) +
               " at `" + std::string(key) + "`");
}

// Taking the table by reference to an array lets the compiler deduce N, so one reader serves name
// tables of different lengths.
template <typename E, std::size_t N>
Result<E> read_enum(const json& value, std::string_view key, const EnumName<E> (&names)[N]) {
  if (!value.is_string()) return fail(wrong_type(value, "a string", key));
  const auto& text = value.get_ref<const std::string&>();
  if (auto entry = parse_enum(names, text)) return *entry;
  return fail("invalid value: unknown variant `" + text + "`, expected one of " + enum_names_listed(names) +
              " at `" + std::string(key) + "`");
}

// A null gives an empty optional, which normalize_settings later fills; other values must pass
// read_enum.
template <typename E, std::size_t N>
Result<std::optional<E>> read_optional_enum(const json& value, std::string_view key,
                                            const EnumName<E> (&names)[N]) {
  if (value.is_null()) return std::optional<E>();
  auto read = read_enum(value, key, names);
  if (!read) return fail(read.error());
  return std::optional<E>(*read);
}

Result<bool> read_bool(const json& value, std::string_view key) {
  if (!value.is_boolean()) return fail(wrong_type(value, "a boolean", key));
  return value.get<bool>();
}

// The parser stores only non-negative whole numbers as unsigned, so -1 and 720.0 both fail the
// type test. Null means no height is set.
Result<std::optional<std::uint32_t>> read_height(const json& value) {
  if (value.is_null()) return std::optional<std::uint32_t>();
  if (!value.is_number_unsigned()) return fail(wrong_type(value, "u32", "video_height"));
  const auto number = value.get<std::uint64_t>();
  // The number is read as 64 bits first so that 4294967296 is refused here; a direct cast to 32
  // bits would turn it into 0.
  if (number > 0xFFFFFFFFull)
    return fail("invalid value: integer `" + value.dump() + "`, expected u32 at `video_height`");
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(number));
}

// Checks shape only. Unknown and repeated ids pass and are dropped later by clean_emote_providers;
// further members of an entry are ignored.
Result<std::vector<EmoteProvider>> read_providers(const json& value) {
  if (!value.is_array()) return fail(wrong_type(value, "a sequence", "emote_providers"));
  std::vector<EmoteProvider> providers;
  for (const auto& entry : value) {
    if (!entry.is_object()) return fail(wrong_type(entry, "struct EmoteProvider", "emote_providers"));
    const auto id = entry.find("id");
    const auto on = entry.find("on");
    // Both presence tests must come before the type tests, which dereference the iterators.
    if (id == entry.end()) return fail("invalid value: missing field `id` at `emote_providers`");
    if (on == entry.end()) return fail("invalid value: missing field `on` at `emote_providers`");
    if (!id->is_string()) return fail(wrong_type(*id, "a string", "emote_providers.id"));
    if (!on->is_boolean()) return fail(wrong_type(*on, "a boolean", "emote_providers.on"));
    providers.push_back({id->get<std::string>(), on->get<bool>()});
  }
  return providers;
}

// Action names are not checked, so an unfamiliar one survives a read and a save. An empty array is
// kept as an action without keys.
Result<std::map<std::string, std::vector<std::string>>> read_bindings(const json& value) {
  if (!value.is_object()) return fail(wrong_type(value, "a map", "key_bindings"));
  std::map<std::string, std::vector<std::string>> bindings;
  for (const auto& [action, keys] : value.items()) {
    if (!keys.is_array()) return fail(wrong_type(keys, "a sequence", "key_bindings." + action));
    std::vector<std::string> list;
    for (const auto& key : keys) {
      if (!key.is_string()) return fail(wrong_type(key, "a string", "key_bindings." + action));
      list.push_back(key.get<std::string>());
    }
    bindings[action] = std::move(list);
  }
  return bindings;
}

// Turns one member into its field; false and `error` set on a mismatch.
template <typename T>
bool take(Result<T> read, T& field, Error& error) {
  // The field is assigned only on success, so a mismatch leaves its former value in place.
  if (!read) {
    error = std::move(read.error());
    return false;
  }
  field = std::move(*read);
  return true;
}

// The keys here match those settings_to_json writes. A new member needs a line in both: without
// one here its saved value is ignored on the next read, and without one there a save drops it.
bool read_member(const std::string& key, const json& value, Settings& out, Error& error) {
  if (key == "device") return take(read_enum(value, key, transcribe_device_names), out.device, error);
  if (key == "theme") return take(read_enum(value, key, theme_mode_names), out.theme, error);
  if (key == "emote_providers") return take(read_providers(value), out.emote_providers, error);
  if (key == "video_height") return take(read_height(value), out.video_height, error);
  if (key == "clip_format") return take(read_enum(value, key, clip_format_names), out.clip_format, error);
  if (key == "clip_codec") return take(read_optional_enum(value, key, clip_codec_names), out.clip_codec, error);
  if (key == "clip_quality") return take(read_optional_enum(value, key, clip_quality_names), out.clip_quality, error);
  if (key == "key_bindings") return take(read_bindings(value), out.key_bindings, error);
  if (key == "show_keys") return take(read_bool(value, key), out.show_keys, error);
  if (key == "ask_for_annotations") return take(read_bool(value, key), out.ask_for_annotations, error);
  if (key == "load_cast_pictures") return take(read_bool(value, key), out.load_cast_pictures, error);
  if (key == "ask_before_downloading") return take(read_bool(value, key), out.ask_before_downloading, error);
  if (key == "suggest_mov_for_resolve")
    return take(read_bool(value, key), out.suggest_mov_for_resolve, error);
  if (key == "use_wrenquilling")
    return take(read_optional_enum(value, key, ask_mode_names), out.use_wrenquilling, error);
  if (key == "ask_to_use_wrenquilling")
    return take(read_bool(value, key), out.ask_to_use_wrenquilling, error);
  return true;  // not a member: skipped with its value
}

// A syntax pass that also refuses a key given twice at the top level (the
// tree reader would quietly keep the later one).
class DuplicateKeyCheck : public nlohmann::json_sax<json> {
 public:
  // Empty until a repeated key or a syntax error stops the pass; parse_settings_text reads it
  // afterwards.
  std::string fault;

  // Returning true tells the parser to go on; a false from a callback ends the pass.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& value) override {
    // start_object has already raised the depth when a key arrives, so top-level keys come at 1.
    // In {"a": {"a": 1}} the inner key comes at 2 and is no duplicate.
    if (depth_ != 1) return true;
    if (top_keys_.insert(value).second) return true;
    fault = "duplicate field `" + value + "`";
    return false;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    fault = reader_message(error.what());
    return false;
  }

 private:
  // "[json.exception.parse_error.101] parse error at line 1, column 5: what"
  // becomes "what at line 1 column 5".
  static std::string reader_message(std::string_view text) {
    const auto at = text.find("at line ");
    // The search starts at the position text, so an earlier colon is not taken for the one that
    // ends it. A message without a position is returned whole.
    const auto colon = at == std::string_view::npos ? at : text.find(": ", at);
    if (colon == std::string_view::npos) return std::string(text);
    std::string where(text.substr(at, colon - at));
    if (const auto comma = where.find(','); comma != std::string::npos) where.erase(comma, 1);
    return std::string(text.substr(colon + 2)) + " " + where;
  }

  // Counts open objects and arrays together, so it is 0 outside the document's outermost value.
  int depth_ = 0;
  std::set<std::string> top_keys_;
};

// The settings file's failures show the system's number after its message.
Error with_os_error_number(Error error) {
  if (error.system_errno() == 0) return error;
  return Error(error.message() + " (os error " + std::to_string(error.system_errno()) + ")");
}

// The lock is built on first use, which the language makes thread-safe. It orders threads of this
// process only.
std::mutex& settings_write_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// Cleaning an empty list yields the full set of providers, all off. Members not touched here or by
// normalize_settings keep the initial values of Settings.
Settings default_settings() {
  Settings settings;
  settings.emote_providers = clean_emote_providers({});
  return normalize_settings(settings);
}

// The result holds each known id exactly once: first the given ones in their order, the first of
// any repeats winning, then the missing ones switched off. For example, ffz on, xyz on, ffz off
// becomes ffz on, 7tv off, bttv off.
std::vector<EmoteProvider> clean_emote_providers(const std::vector<EmoteProvider>& providers) {
  std::vector<EmoteProvider> kept;
  auto has = [&](std::string_view id) {
    return std::any_of(kept.begin(), kept.end(), [&](const EmoteProvider& entry) { return entry.id == id; });
  };
  for (const auto& entry : providers) {
    const bool known =
        std::find(std::begin(kProviderIds), std::end(kProviderIds), entry.id) != std::end(kProviderIds);
    if (known && !has(entry.id)) kept.push_back(entry);
  }
  for (auto id : kProviderIds)
    if (!has(id)) kept.push_back({std::string(id), false});
  return kept;
}

// Settles members that depend on each other; a second run changes nothing. With format mov and no
// codec or quality, the result is dnxhr, proxy and mov.
Settings normalize_settings(Settings settings) {
  // The format is consulted only when no codec is set, so this must run before the format is
  // overwritten below.
  const ClipCodec codec = settings.clip_codec.value_or(
      settings.clip_format == ClipFormat::mov ? ClipCodec::dnxhr : ClipCodec::h264);
  if (!settings.clip_quality)
    settings.clip_quality = codec == ClipCodec::dnxhr ? ClipQuality::proxy : ClipQuality::standard;
  settings.clip_codec = codec;
  // The codec decides the container: mp4 given together with prores becomes mov, and mov with h264
  // becomes mp4.
  settings.clip_format =
      codec == ClipCodec::dnxhr || codec == ClipCodec::prores ? ClipFormat::mov : ClipFormat::mp4;
  // The boolean matters only while the mode is unset. After that the mode rules, so a mode of
  // never turns a true boolean to false.
  if (!settings.use_wrenquilling)
    settings.use_wrenquilling = settings.ask_to_use_wrenquilling ? AskMode::ask : AskMode::never;
  settings.ask_to_use_wrenquilling = settings.use_wrenquilling == AskMode::ask;
  return settings;
}

// Absent members keep the initial values of Settings. The providers are cleaned here, but the
// optional members may still be empty, since normalizing is left to read_settings.
Result<Settings> settings_from_json(const json& value) {
  if (!value.is_object())
    return fail("invalid type: " + describe_json_value(value) + ", expected struct Settings");
  Settings settings;
  Error error;
  // The tree holds its members sorted by key, so of two bad members the alphabetically first is
  // reported, whatever their order in the file.
  for (const auto& [key, member] : value.items())
    if (!read_member(key, member, settings, error)) return fail(std::move(error));
  settings.emote_providers = clean_emote_providers(settings.emote_providers);
  return settings;
}

Result<Settings> parse_settings_text(std::string_view text) {
  DuplicateKeyCheck check;
  // The last argument makes the pass strict: text after the JSON value other than whitespace is an
  // error. Empty text fails here too.
  if (!json::sax_parse(text, &check, nlohmann::detail::input_format_t::json, true))
    return fail(check.fault.empty() ? std::string("unreadable JSON") : check.fault);
  json value;
  try {
    value = json::parse(text);
  } catch (const json::exception& error) {
    return fail(error.what());
  }
  return settings_from_json(value);
}

// A file that is missing or cannot be opened gives the defaults silently; one that does not parse
// also leaves a line on the error stream. The file itself is not changed.
Settings read_settings(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text;
  if (in) {
    std::error_code error;
    // On Linux a directory can be opened as a stream though it has no text to read, so it is ruled
    // out before reading.
    if (std::filesystem::is_directory(file, error)) return default_settings();
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return default_settings();
  } else {
    return default_settings();
  }
  auto parsed = parse_settings_text(text);
  if (!parsed) {
    std::cerr << file.string() << ": unreadable, using the defaults: " << parsed.error().text() << "\n";
    return default_settings();
  }
  return normalize_settings(std::move(*parsed));
}

// The ordered type keeps insertion order, so the members appear in the file as listed here. An
// empty optional is written as null, which its reader takes back as empty.
nlohmann::ordered_json settings_to_json(const Settings& settings) {
  nlohmann::ordered_json out;
  out["device"] = enum_name(transcribe_device_names, settings.device);
  out["theme"] = enum_name(theme_mode_names, settings.theme);
  // Created as an array first, so an empty list is written as [] and not null, which
  // read_providers would refuse.
  out["emote_providers"] = nlohmann::ordered_json::array();
  for (const auto& provider : settings.emote_providers) {
    nlohmann::ordered_json entry;
    entry["id"] = provider.id;
    entry["on"] = provider.on;
    out["emote_providers"].push_back(std::move(entry));
  }
  out["video_height"] = settings.video_height ? nlohmann::ordered_json(*settings.video_height) : nullptr;
  out["clip_format"] = enum_name(clip_format_names, settings.clip_format);
  out["clip_codec"] = settings.clip_codec ? nlohmann::ordered_json(enum_name(clip_codec_names, *settings.clip_codec)) : nullptr;
  out["clip_quality"] =
      settings.clip_quality ? nlohmann::ordered_json(enum_name(clip_quality_names, *settings.clip_quality)) : nullptr;
  // Likewise created as an object first, because read_bindings refuses null.
  out["key_bindings"] = nlohmann::ordered_json::object();
  for (const auto& [action, keys] : settings.key_bindings) out["key_bindings"][action] = keys;
  out["show_keys"] = settings.show_keys;
  out["ask_for_annotations"] = settings.ask_for_annotations;
  out["load_cast_pictures"] = settings.load_cast_pictures;
  out["ask_before_downloading"] = settings.ask_before_downloading;
  out["suggest_mov_for_resolve"] = settings.suggest_mov_for_resolve;
  out["use_wrenquilling"] =
      settings.use_wrenquilling ? nlohmann::ordered_json(enum_name(ask_mode_names, *settings.use_wrenquilling)) : nullptr;
  out["ask_to_use_wrenquilling"] = settings.ask_to_use_wrenquilling;
  return out;
}

// Indents by two spaces and leaves non-ASCII text as UTF-8. The replace handler puts a substitute
// character for invalid UTF-8, where the default handler would throw.
std::string settings_file_text(const Settings& settings) {
  return settings_to_json(settings).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Normalizes a copy, so the caller's settings stay as they are. The text is built before the lock
// is taken, which keeps the lock to the write itself.
Result<void> save_settings(const std::filesystem::path& file, const Settings& settings, FileOps& ops) {
  const std::string text = settings_file_text(normalize_settings(settings));
  std::lock_guard lock(settings_write_lock());
  auto temporary = file;
  // A file named settings.json gets settings.tmp beside it. The name is the same for each save of
  // that file, so two saves at once would share it without the lock.
  temporary.replace_extension("tmp");
  auto written = write_file_whole(ops, file, text, {.temporary = temporary});
  if (!written) return fail(with_os_error_number(std::move(written.error())));
  return {};
}

// A file that is already gone counts as reset; other unlink failures are returned. With the file
// removed, read_settings finds nothing to open and returns the defaults.
Result<Settings> reset_settings_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail(with_os_error_number(system_error(errno)));
  return read_settings(file);
}

}  // namespace wq
