#pragma once
// Names for the chat-author field of the search filter: first the channels of
// the library's VODs that begin with what was typed, then the chat authors who
// wrote the most messages, at most eight in all, each with its message count.
// ASCII letter case is ignored when comparing names.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

struct AuthorSuggestion {
  std::string name;
  bool streamer = false;  // a channel of the library's VODs
  int64_t messages = 0;   // chat messages under this name in scope
  bool operator==(const AuthorSuggestion&) const = default;
};

constexpr int64_t MAX_AUTHOR_SUGGESTIONS = 8;

// With a VOD, only its channel and its chat count.
Result<std::vector<AuthorSuggestion>> author_suggestions(LibraryDb& db, std::string_view prefix,
                                                         std::optional<int64_t> vod_id);

nlohmann::ordered_json author_suggestions_json(const std::vector<AuthorSuggestion>& suggestions);

}  // namespace wq
