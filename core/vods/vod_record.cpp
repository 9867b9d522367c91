/*
 * Writes VOD records as JSON in two ways: as a tree for one record, and straight into a string for
 * a list, without building trees. Both must give the same members in the same order and number
 * layout, so a field added or moved in one has to change in the other. They differ on bad text:
 * the list writer checks for UTF-8 itself and gives up, while the tree takes the text as it is.
 */
#include "core/vods/vod_record.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "core/base/json_text.h"
#include "core/base/utf8.h"

namespace wq {
namespace {

// A missing value becomes an explicit null, so the key is present either way.
template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json finite_or_null(double value) {
  return finite_json(value);
}

// Appends one record's members in the tree's order and layout; false when a
// text is not UTF-8.
class RecordText {
 public:
  // Keeps a reference to `out`, which must outlive this object, and appends after whatever it
  // already holds.
  explicit RecordText(std::string& out) : out_(out) {}

  RecordText& text(std::string_view key, std::string_view value) {
    begin(key);
    // Writing goes on after bad text so that calls can be chained; the caller has to ask ok() at
    // the end and drop the output if it is false.
    if (!is_valid_utf8(value)) ok_ = false;
    append_json_string(out_, value);
    return *this;
  }
  // Needed beside the other two: a std::string converts equally well to a string_view and to an
  // optional, so the call would be ambiguous without it.
  RecordText& text(std::string_view key, const std::string& value) {
    return text(key, std::string_view(value));
  }
  RecordText& text(std::string_view key, const std::optional<std::string>& value) {
    if (!value) return raw(key, "null");
    return text(key, *value);
  }
  RecordText& number(std::string_view key, double value) {
    begin(key);
    // JSON has no form for NaN or infinity, so both become null, as in the tree.
    if (!std::isfinite(value)) {
      out_ += "null";
      return *this;
    }
    // The library's own shortest digits and their layout (1e15 stays
    // "1000000000000000.0", 1e16 is "1e+16"), so the text is its dump's.
    char digits[64];
    // The call returns the end of the digits and writes no terminating zero, so the text is
    // appended as a range. It sits in the library's detail namespace, so check it when upgrading
    // the library.
    out_.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits - 1, value));
    return *this;
  }
  RecordText& number(std::string_view key, const std::optional<double>& value) {
    if (!value) return raw(key, "null");
    return number(key, *value);
  }
  // For integers of either sign and any width. A bool meets the constraint too, but std::to_chars
  // rejects it; use flag() for those.
  template <typename Integer>
  requires std::is_integral_v<Integer> RecordText& integer(std::string_view key, Integer value) {
    begin(key);
    // Enough for 64 bits: the longest values take 20 characters, either 20 digits or a minus sign
    // and 19.
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    return *this;
  }
  RecordText& integer(std::string_view key, const std::optional<int64_t>& value) {
    if (!value) return raw(key, "null");
    return integer(key, *value);
  }
  RecordText& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
  bool ok() const { return ok_; }

 private:
  // Writes '{' before the first member and ',' before later ones. Keys are not escaped, so they
  // must be plain names without quotes or backslashes.
  void begin(std::string_view key) {
    out_ += first_ ? '{' : ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }
  // The value is copied unchanged and must already be valid JSON.
  RecordText& raw(std::string_view key, std::string_view value) {
    begin(key);
    out_ += value;
    return *this;
  }

  std::string& out_;
  // Never reset, so each record needs a RecordText of its own.
  bool first_ = true;
  bool ok_ = true;
};

// On false, `out` already holds the faulty record, so the caller must throw the whole text away.
bool append_record_text(std::string& out, const VodRecord& r) {
  RecordText record(out);
  record.integer("id", r.id)
      .text("platform", r.platform)
      .text("platform_id", r.platform_id)
      .text("url", r.url)
      .text("title", r.title)
      .text("channel", r.channel)
      .text("channel_login", r.channel_login)
      .text("channel_url", r.channel_url)
      .number("duration", r.duration)
      .text("thumbnail", r.thumbnail)
      .text("published", r.published)
      .text("started_at", r.started_at)
      .text("status", status_name(r.status))
      .number("progress", r.progress)
      .text("error", r.error)
      .integer("stretch", r.stretch)
      .text("transcribed", transcribed_name(r.transcribed))
      .integer("waiting", r.waiting)
      .integer("added_at", r.added_at)
      .text("note", r.note)
      .text("thumb", r.thumb)
      .text("source_path", r.source_path)
      .flag("received", r.received)
      .flag("media", r.media)
      .flag("audio_only", r.audio_only)
      .flag("outdated", r.outdated)
      .text("chat", chat_state_name(r.chat))
      .text("chat_error", r.chat_error)
      .flag("listed", r.listed)
      .text("annotations", annotations_state_name(r.annotations))
      .flag("annotations_newer", r.annotations_newer)
      .flag("partial", r.partial);
  // RecordText opens the object with its first member but leaves closing it to this line.
  out += '}';
  return record.ok();
}

}  // namespace

std::string_view transcribed_name(TranscribedState state) {
  return enum_name(transcribed_state_names, state);
}

std::string_view chat_state_name(ChatState state) {
  return enum_name(chat_state_names, state);
}

std::string_view annotations_state_name(AnnotationsState state) {
  return enum_name(annotations_state_names, state);
}

// ordered_json keeps the members in the order they are assigned here; the library's plain json
// would sort them by key. Text that isn't UTF-8 goes unnoticed until the tree is dumped, which by
// default throws.
nlohmann::ordered_json vod_record_json(const VodRecord& r) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = r.id;
  json["platform"] = r.platform;
  json["platform_id"] = r.platform_id;
  json["url"] = r.url;
  json["title"] = r.title;
  json["channel"] = optional_json(r.channel);
  json["channel_login"] = optional_json(r.channel_login);
  json["channel_url"] = optional_json(r.channel_url);
  // An unknown duration and one that isn't finite both come out as null.
  json["duration"] = r.duration ? finite_or_null(*r.duration) : nlohmann::ordered_json(nullptr);
  json["thumbnail"] = optional_json(r.thumbnail);
  json["published"] = optional_json(r.published);
  json["started_at"] = optional_json(r.started_at);
  json["status"] = status_name(r.status);
  json["progress"] = finite_or_null(r.progress);
  json["error"] = optional_json(r.error);
  json["stretch"] = optional_json(r.stretch);
  json["transcribed"] = transcribed_name(r.transcribed);
  json["waiting"] = r.waiting;
  json["added_at"] = r.added_at;
  json["note"] = optional_json(r.note);
  json["thumb"] = optional_json(r.thumb);
  json["source_path"] = optional_json(r.source_path);
  json["received"] = r.received;
  json["media"] = r.media;
  json["audio_only"] = r.audio_only;
  json["outdated"] = r.outdated;
  json["chat"] = chat_state_name(r.chat);
  json["chat_error"] = optional_json(r.chat_error);
  json["listed"] = r.listed;
  json["annotations"] = annotations_state_name(r.annotations);
  json["annotations_newer"] = r.annotations_newer;
  json["partial"] = r.partial;
  return json;
}

// One record with invalid UTF-8 makes the whole list come back as none, never a shortened list. No
// records give "[]". The reserve is only an estimate: 100 records ask for 2 + 64000 bytes, and
// longer texts still grow the string.
std::optional<std::string> vod_records_json_text(std::span<const VodRecord> records) {
  std::string out;
  // A record's text is some 600 bytes, most of it its texts.
  out.reserve(2 + records.size() * 640);
  out += '[';
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    if (!append_record_text(out, records[i])) return std::nullopt;
  }
  out += ']';
  return out;
}

}  // namespace wq
