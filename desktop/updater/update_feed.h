#pragma once
// The update feed ("latest.json" on the product's file host): the newest
// version, its notes and date, and per platform the download's address and
// minisign signature. Only a version newer than the running one counts as an
// update, so a feed can never move a copy back to an older version.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace wq {

struct UpdateOffer {
  std::string version;
  std::string notes;  // may be empty
  std::string date;   // may be empty
  std::string url;
  std::string signature;  // the .minisig text, or its Base64
};

// This build's key in the feed's platform table.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

// -1, 0 or 1 as `a` is older than, the same as or newer than `b`: numeric
// parts first ("1.10" is newer than "1.9"), and a pre-release ("0.8.0-beta")
// older than its release; a leading "v" and build data ("+2") don't count.
// Versions that don't read as numbers compare as older.
int compare_versions(std::string_view a, std::string_view b);

// The feed's offer for `platform` when its version is newer than `current`,
// none when it is not. A feed that doesn't parse, or has no entry for the
// platform, fails with one sentence.
Result<std::optional<UpdateOffer>> read_update_feed(std::string_view json_text, std::string_view current,
                                                    std::string_view platform = kUpdatePlatform);

}  // namespace wq
