/*
 * Turns annotation lists into compact JSON text and reads such text back into records. Writing
 * appends straight to a string through a small object writer, nested values being finished first
 * and then inserted as ready-made JSON. Reading parses the text into a temporary tree and hands it
 * to a list reader; points of view use the field tables here, whose names must match the keys the
 * writers emit. A separate path builds the cast, activity, points of view and contexts as one
 * ordered JSON tree instead of text.
 */
#include "core/annotations/stored_annotations.h"

#include <array>
#include <cmath>
#include <limits>

#include "core/annotations/annotation_lists.h"
#include "core/annotations/record_fields.h"
#include "core/base/json_text.h"

namespace wq {

namespace {

using json = nlohmann::json;

// Numbers from the file reader are finite; a stand-in keeps the text JSON
// should another caller hand in one that isn't.
void append_number(std::string& out, double value) {
  // NaN becomes 0, and negative infinity becomes the lowest finite double, since JSON has no
  // spelling for either.
  if (std::isnan(value)) value = 0;
  if (std::isinf(value)) value = std::copysign(std::numeric_limits<double>::max(), value);
  append_json_double(out, value);
}

// Writes one compact JSON object into `out`, members in the order written;
// an absent optional member is left out.
class ObjectText {
 public:
  // The braces are tied to the object's lifetime: the text is complete only after the destructor
  // has run, and `out` must outlive the writer.
  explicit ObjectText(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectText() { out_ += '}'; }
  // A copy would add a second closing brace to the same string when destroyed.
  ObjectText(const ObjectText&) = delete;
  ObjectText& operator=(const ObjectText&) = delete;

  ObjectText& text(std::string_view key, std::string_view value) {
    append_json_string(start(key), value);
    return *this;
  }
  ObjectText& optional_text(std::string_view key, const std::optional<std::string>& value) {
    return value ? text(key, *value) : *this;
  }
  ObjectText& number(std::string_view key, double value) {
    append_number(start(key), value);
    return *this;
  }
  // A member whose value is already JSON text.
  ObjectText& json_text(std::string_view key, std::string_view value) {
    // The value goes in unescaped and unchecked, so the caller must pass one complete JSON value.
    start(key) += value;
    return *this;
  }
  ObjectText& optional_json_text(std::string_view key, const std::optional<std::string>& value) {
    return value ? json_text(key, *value) : *this;
  }

 private:
  // Writes the comma, key and colon, then returns the buffer for the value. Absent optional
  // members never get here, so they leave no stray comma: with the first member absent, the second
  // still starts right after the brace.
  std::string& start(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    append_json_string(out_, key);
    out_ += ':';
    return out_;
  }
  std::string& out_;
  bool first_ = true;
};

template <typename Element, typename Append>
std::string array_of(const std::vector<Element>& elements, Append&& append) {
  std::string out = "[";
  for (const Element& element : elements) {
    // A lone "[" means no element has been written yet. This holds because the appenders used here
    // write at least a pair of quotes or braces, even for an empty text.
    if (out.size() > 1) out += ',';
    append(out, element);
  }
  out += ']';
  return out;
}

std::string strings_text(const std::vector<std::string>& texts) {
  return array_of(texts, [](std::string& into, const std::string& text) { append_json_string(into, text); });
}

void append_cast_member(std::string& out, const CastMember& member) {
  // The writer is a temporary that dies at the end of this statement, which closes the object
  // before the next element is appended.
  ObjectText(out)
      .text("name", member.name)
      .json_text("aliases", strings_text(member.aliases))
      .text("role", member.role)
      .optional_text("player", member.player)
      .optional_json_text("account",
                          member.account ? std::optional(account_to_json(*member.account)) : std::nullopt)
      .optional_text("streamer", member.streamer);
}

void append_activity(std::string& out, const Activity& stretch) {
  ObjectText(out)
      .number("start", stretch.start)
      .number("end", stretch.end)
      .text("kind", stretch.kind)
      .optional_text("name", stretch.name);
}

void append_pov(std::string& out, const Pov& pov) {
  std::string video;
  // The inner object needs its own statement: its closing brace has to be in `video` before the
  // text is copied into the outer object.
  ObjectText(video).text("platform", pov.video.platform).text("id", pov.video.id);
  ObjectText(out)
      .text("player", pov.player)
      .json_text("account", account_to_json(pov.account))
      .json_text("video", video)
      .text("start", pov.start)
      .number("duration", pov.duration);
}

// The stored point of view's account and video: both keys, as they stand.
constexpr std::array<RecordField<Account>, 2> kStoredAccountFields{{
    {"platform", true, field<&Account::platform, take_string>},
    {"login", true, field<&Account::login, take_string>},
}};

constexpr std::array<RecordField<Video>, 2> kStoredVideoFields{{
    {"platform", true, field<&Video::platform, take_string>},
    {"id", true, field<&Video::id, take_string>},
}};

// `field` calls its reader with the value alone, so this wrapper fixes the record name and table
// for the nested account.
Result<Account> read_stored_account(json& value) {
  return read_record(value, "Account", kStoredAccountFields);
}

Result<Video> read_stored_video(json& value) {
  return read_record(value, "Video", kStoredVideoFields);
}

// The order matters when a record is stored as an array, where fields are matched by position, and
// it decides which missing field is reported first. Here `start` is text, unlike the numeric start
// of an activity.
constexpr std::array<RecordField<Pov>, 5> kStoredPovFields{{
    {"player", true, field<&Pov::player, take_string>},
    {"account", true, field<&Pov::account, read_stored_account>},
    {"video", true, field<&Pov::video, read_stored_video>},
    {"start", true, field<&Pov::start, take_string>},
    {"duration", true, field<&Pov::duration, read_f64>},
}};

// Parses a stored text and reads it with `read_list`.
template <typename ReadList>
auto read_stored(std::string_view text, ReadList&& read_list) -> decltype(read_list(std::declval<json&>())) {
  // The tree is local to this call, so readers are free to move strings out of it; what they
  // return must not point into it.
  auto document = parse_json_refusing_duplicates(text);
  if (!document) return std::unexpected(std::move(document.error()));
  return read_list(*document);
}

nlohmann::ordered_json account_json(const Account& account) {
  // Each inner list is a pair that begins with a string, so the library builds an object here and
  // not an array of arrays.
  return {{"platform", account.platform}, {"login", account.login}};
}

}  // namespace

std::string account_to_json(const Account& account) {
  std::string out;
  // The brace is written at the semicolon. A named writer would still be open when `out` is
  // returned.
  ObjectText(out).text("platform", account.platform).text("login", account.login);
  return out;
}

std::string cast_to_json(const std::vector<CastMember>& cast) {
  return array_of(cast, append_cast_member);
}

std::string activity_to_json(const std::vector<Activity>& activity) {
  return array_of(activity, append_activity);
}

std::string povs_to_json(const std::vector<Pov>& povs) {
  return array_of(povs, append_pov);
}

std::string contexts_to_json(const std::vector<std::string>& contexts) {
  return strings_text(contexts);
}

std::string produced_to_json(const json& produced) {
  // Indent -1 gives a single line, and non-ASCII characters stay as UTF-8. Invalid UTF-8 is
  // replaced with U+FFFD, where the library's default would throw.
  return produced.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<std::vector<CastMember>> read_stored_cast(std::string_view text) {
  return read_stored(text, read_cast);
}

Result<std::vector<Activity>> read_stored_activity(std::string_view text) {
  return read_stored(text, read_activity);
}

Result<std::vector<Pov>> read_stored_povs(std::string_view text) {
  // One bad entry fails the whole list with that entry's error. The text "[]" gives an empty list,
  // while "null" is refused because a sequence is expected.
  return read_stored(text, [](json& value) {
    return take_list(value, [](json& element) { return read_record(element, "Pov", kStoredPovFields); });
  });
}

Result<std::vector<std::string>> read_stored_contexts(std::string_view text) {
  return read_stored(text, take_strings);
}

nlohmann::ordered_json vod_annotations_json(const VodAnnotations& annotations) {
  using ordered = nlohmann::ordered_json;
  // Starting from an explicit array makes an empty cast come out as [], where a
  // default-constructed value would be null. The same goes for the two lists below.
  ordered cast = ordered::array();
  for (const CastMember& member : annotations.cast) {
    ordered entry = {{"name", member.name}, {"aliases", member.aliases}, {"role", member.role}};
    // Absent optionals get no key at all, not a null, which matches the stored text.
    if (member.player) entry["player"] = *member.player;
    if (member.account) entry["account"] = account_json(*member.account);
    if (member.streamer) entry["streamer"] = *member.streamer;
    cast.push_back(std::move(entry));
  }
  ordered activity = ordered::array();
  for (const Activity& stretch : annotations.activity) {
    ordered entry = {{"start", stretch.start}, {"end", stretch.end}, {"kind", stretch.kind}};
    if (stretch.name) entry["name"] = *stretch.name;
    activity.push_back(std::move(entry));
  }
  ordered povs = ordered::array();
  for (const Pov& pov : annotations.povs)
    povs.push_back({{"player", pov.player},
                    {"account", account_json(pov.account)},
                    {"video", {{"platform", pov.video.platform}, {"id", pov.video.id}}},
                    {"start", pov.start},
                    {"duration", pov.duration}});
  return {{"cast", std::move(cast)},
          {"activity", std::move(activity)},
          {"povs", std::move(povs)},
          {"contexts", annotations.contexts}};
}

}  // namespace wq
