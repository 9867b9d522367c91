/*
 * Turns the lists' JSON values into typed records along two paths. The strict lists share one
 * route: a constant table names each member, whether it is required and how it is read, and one
 * template applies that table to every element. The lenient readers return an optional instead and
 * are built from small checks for platform, login, video id and trimmed text. The cast table joins
 * the two paths, as three of its members go through lenient readers inside a strict record.
 */
#include "core/annotations/annotation_lists.h"

#include <array>
#include <cmath>

#include "core/annotations/record_fields.h"
#include "core/base/lower_case.h"
#include "core/base/rfc3339.h"
#include "core/base/white_space.h"

namespace wq {

namespace {

using json = nlohmann::json;

// Plain ranges rather than isalnum, which depends on the locale and is undefined for negative
// chars; the bytes of a UTF-8 letter such as ü are refused.
bool ascii_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// twitch, youtube or kick, once trimmed and lower-cased.
std::optional<std::string> site_platform(const json& value) {
  // The type check comes first because get_ref throws when the value is not a string.
  if (!value.is_string()) return std::nullopt;
  std::string platform = lower_case_text(trim_white_space(value.get_ref<const std::string&>()));
  if (platform != "twitch" && platform != "youtube" && platform != "kick") return std::nullopt;
  return platform;
}

// Expects the platform as site_platform returns it, in lower case; otherwise the '@' rule would
// not apply.
bool valid_login(std::string_view platform, std::string_view login) {
  // Only this local view loses the '@'; the caller's login keeps it. "@" alone becomes empty and
  // is refused, and "@@a" fails on its second '@'.
  if (platform == "youtube" && login.starts_with('@')) login.remove_prefix(1);
  if (login.empty()) return false;
  // Needed for logins such as "...", whose characters each pass the test below.
  bool other_than_dot = false;
  for (char c : login) {
    if (!ascii_letter_or_digit(c) && c != '-' && c != '.' && c != '_') return false;
    if (c != '.') other_than_dot = true;
  }
  return other_than_dot;
}

// The result may be an empty string; callers that need text check for that themselves.
std::optional<std::string> trimmed_string(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string(trim_white_space(value.get_ref<const std::string&>()));
}

std::optional<Video> read_video(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto platform = value.find("platform");
  const auto id = value.find("id");
  if (platform == value.end() || id == value.end()) return std::nullopt;
  auto site = site_platform(*platform);
  auto video_id = trimmed_string(*id);
  if (!site || !video_id || video_id->empty()) return std::nullopt;
  // Stricter than a login: a video id may not hold a dot, so "a.b" is refused.
  for (char c : *video_id)
    if (!ascii_letter_or_digit(c) && c != '-' && c != '_') return std::nullopt;
  return Video{std::move(*site), std::move(*video_id)};
}

// The strict records' fields, in the order of their tables.

constexpr std::array<RecordField<AnnotatedChapter>, 3> kChapterFields{{
    {"start", true, field<&AnnotatedChapter::start, read_f64>},
    {"title", true, field<&AnnotatedChapter::title, take_string>},
    {"icon", false, field<&AnnotatedChapter::icon, take_optional_string>},
}};

// The second column tells whether the member is required: a highlight may come without `why` or
// `cast`.
constexpr std::array<RecordField<Highlight>, 6> kHighlightFields{{
    {"start", true, field<&Highlight::start, read_f64>},
    {"end", true, field<&Highlight::end, read_f64>},
    {"title", true, field<&Highlight::title, take_string>},
    {"kind", true, field<&Highlight::kind, take_string>},
    {"why", false, field<&Highlight::why, take_string>},
    {"cast", false, field<&Highlight::cast, take_strings>},
}};

// `role` must be there but may be any text, even an empty one. With lenient_field a refused
// `player`, `account` or `streamer` stays empty and the member is kept, where a refused `name`
// fails the list.
constexpr std::array<RecordField<CastMember>, 6> kCastMemberFields{{
    {"name", true, field<&CastMember::name, take_string>},
    {"aliases", false, field<&CastMember::aliases, take_strings>},
    {"role", true, field<&CastMember::role, take_string>},
    {"player", false, lenient_field<&CastMember::player, read_member_player>},
    {"account", false, lenient_field<&CastMember::account, read_member_account>},
    {"streamer", false, lenient_field<&CastMember::streamer, read_member_streamer>},
}};

constexpr std::array<RecordField<Activity>, 4> kActivityFields{{
    {"start", true, field<&Activity::start, read_f64>},
    {"end", true, field<&Activity::end, read_f64>},
    {"kind", true, field<&Activity::kind, take_string>},
    {"name", false, field<&Activity::name, take_optional_string>},
}};

// The name is passed beside the type because the two can differ: AnnotatedChapter is read as
// "Chapter". The value is taken over, so callers should not rely on its content afterwards.
template <typename Record, std::size_t N>
Result<std::vector<Record>> read_strict_list(json& value, std::string_view struct_name,
                                             const std::array<RecordField<Record>, N>& fields) {
  return take_list(value, [&](json& element) { return read_record(element, struct_name, fields); });
}

}  // namespace

Result<std::vector<AnnotatedChapter>> read_chapters(json& value) {
  return read_strict_list(value, "Chapter", kChapterFields);
}

Result<std::vector<Highlight>> read_highlights(json& value) {
  return read_strict_list(value, "Highlight", kHighlightFields);
}

Result<std::vector<CastMember>> read_cast(json& value) {
  return read_strict_list(value, "CastMember", kCastMemberFields);
}

Result<std::vector<Activity>> read_activity(json& value) {
  return read_strict_list(value, "Activity", kActivityFields);
}

std::vector<Pov> read_povs(const json& value) {
  std::vector<Pov> povs;
  if (!value.is_array()) return povs;
  for (const json& element : value)
    if (auto pov = read_pov(element)) povs.push_back(std::move(*pov));
  return povs;
}

// All or nothing, unlike a cast member: one absent or refused member drops the whole point of
// view. Members not asked for here are ignored.
std::optional<Pov> read_pov(const json& value) {
  if (!value.is_object()) return std::nullopt;
  // A null pointer means the member is absent. A JSON null is found like any value and is refused
  // later by its own rule.
  auto member = [&](const char* name) -> const json* {
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
  };
  const json* player = member("player");
  const json* account = member("account");
  const json* video = member("video");
  const json* start = member("start");
  const json* duration = member("duration");
  if (!player || !account || !video || !start || !duration) return std::nullopt;
  Pov pov;
  auto player_name = read_member_player(*player);
  auto pov_account = read_account(*account);
  auto pov_video = read_video(*video);
  auto start_text = trimmed_string(*start);
  // The time is parsed only as a check; what is stored is the trimmed text. A time without an
  // offset, such as "2024-05-01T20:00:00", is refused.
  if (!player_name || !pov_account || !pov_video || !start_text || !parse_rfc3339(*start_text))
    return std::nullopt;
  // Text such as "90" is refused, not converted; get<double> would throw on it.
  if (!duration->is_number()) return std::nullopt;
  const double seconds = duration->get<double>();
  // The finite test is needed beside the comparison, since NaN <= 0 is false and infinity is above
  // 0.
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  return Pov{std::move(*player_name), std::move(*pov_account), std::move(*pov_video), std::move(*start_text),
             seconds};
}

std::optional<Account> read_account(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto platform = value.find("platform");
  const auto login = value.find("login");
  if (platform == value.end() || login == value.end() || !platform->is_string() || !login->is_string())
    return std::nullopt;
  // The platform is settled before the login because the login's rule depends on it. The platform
  // is lowered but the login keeps its case: " Twitch " with " Some_User" gives twitch and
  // Some_User.
  auto site = site_platform(*platform);
  if (!site) return std::nullopt;
  std::string name(trim_white_space(login->get_ref<const std::string&>()));
  if (!valid_login(*site, name)) return std::nullopt;
  return Account{std::move(*site), std::move(name)};
}

std::optional<std::string> read_member_player(const json& value) {
  auto text = trimmed_string(value);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<Account> read_member_account(const json& value) {
  return read_account(value);
}

std::optional<std::string> read_member_streamer(const json& value) {
  // A value of another type must stop here, as get_ref would throw on it.
  if (!value.is_string()) return std::nullopt;
  return id_tag(value.get_ref<const std::string&>());
}

std::optional<std::string> id_tag(std::string_view text) {
  text = trim_white_space(text);
  // The length counts after trimming, so blanks around a 64-byte id do no harm. Refusing the empty
  // text also makes front() below valid.
  if (text.empty() || text.size() > 64) return std::nullopt;
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // '-' and '_' are allowed only after the first character: "a-b" passes, "-lead" does not.
  if (!lower_or_digit(text.front())) return std::nullopt;
  for (char c : text)
    if (!lower_or_digit(c) && c != '-' && c != '_') return std::nullopt;
  return std::string(text);
}

}  // namespace wq
