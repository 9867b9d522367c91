#pragma once
// The five lists of an annotations file besides its transcript, each read
// from the value of its member, which the reader takes over:
//   - strictly: `chapters`, `highlights`, `cast`, `activity`. A record of the
//     wrong shape fails the whole list with the typed reader's message (see
//     record_fields.h);
//   - leniently: `povs`, and the `player`, `account` and `streamer` of a cast
//     member. A value its rule refuses is left out without a word.
// The rules for accounts, ids and player names are shared with the reader of
// stored annotations and with the file's context tags.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotations/annotation_records.h"
#include "core/base/error.h"

namespace wq {

Result<std::vector<AnnotatedChapter>> read_chapters(nlohmann::json& value);
Result<std::vector<Highlight>> read_highlights(nlohmann::json& value);
Result<std::vector<CastMember>> read_cast(nlohmann::json& value);
Result<std::vector<Activity>> read_activity(nlohmann::json& value);

// The elements of an array that `read_pov` accepts, in order; anything but
// an array gives the empty list.
std::vector<Pov> read_povs(const nlohmann::json& value);
std::optional<Pov> read_pov(const nlohmann::json& value);

// The account rule: an object whose `platform` (trimmed, lower-cased) is
// twitch, youtube or kick and whose `login` (trimmed; for YouTube without one
// leading '@') is ASCII letters, digits, '-', '.' and '_', not only dots.
std::optional<Account> read_account(const nlohmann::json& value);

// The text rule: a string that is not empty once trimmed, trimmed.
std::optional<std::string> read_member_player(const nlohmann::json& value);
std::optional<Account> read_member_account(const nlohmann::json& value);
// The id rule (see `id_tag`).
std::optional<std::string> read_member_streamer(const nlohmann::json& value);

// The id rule on a text: trimmed, 1 to 64 bytes, beginning with a-z or 0-9,
// holding only a-z, 0-9, '-' and '_'; none otherwise (upper case is refused,
// never lowered).
std::optional<std::string> id_tag(std::string_view text);

}  // namespace wq
