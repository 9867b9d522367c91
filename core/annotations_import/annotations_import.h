#pragma once
// Importing a parsed annotations file into the library: the VOD it
// describes found (and listed again) or added, its transcript replaced by
// the file's lines with one done stretch of the model "imported", the
// file's chapters and highlights as marks, its cast, activity, other points
// of view and contexts stored, and, when given, its chat replaced. One
// transaction: a failure at any step leaves the library as it was.
//
// Callers hold the library's write lock for the whole of `store_annotations`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotations/annotation_records.h"
#include "core/base/error.h"
#include "core/chat/chat_records.h"
#include "core/store/library_db.h"
#include "core/vods/vod_record.h"

namespace wq {

// The model of the done stretch an import leaves: how a transcript that came
// from annotations is told from one made on this computer.
inline constexpr std::string_view kImportedModel = "imported";

// The chat an import stores in place of the VOD's: it hands each message to
// the sink in order, so that a long chat file is read while it is stored
// instead of standing in memory as records first.
using ImportedChatSink = std::function<Result<void>(ChatMessage)>;
using ImportedChat = std::function<Result<void>(const ImportedChatSink&)>;

// The chat of messages already in memory.
ImportedChat imported_chat_of(std::vector<ChatMessage> messages);

// What an import is given.
struct ImportRequest {
  std::optional<int64_t> vod_id;  // the VOD asked about (a fetch); none for a file from disk
  AnnotationsFile file;
  std::optional<ImportedChat> chat;  // a chat file beside a file from disk
};

struct ImportedVod {
  VodRecord vod;  // as read right after the commit
  bool created = false;
};

// The VOD's page on its site: YouTube's watch page, Twitch's video page
// (a leading "v" before digits dropped), Kick's page under its channel
// (lower-cased); none for another site and for Kick without a channel.
std::optional<std::string> vod_link(std::string_view platform, std::string_view id,
                                    const std::optional<std::string>& channel);

// Why a VOD of this site can't be added from its annotations.
std::string unaddable_vod_message(std::string_view platform);

// The library's VOD that the file describes, when there is one.
Result<std::optional<int64_t>> vod_of_file(LibraryDb& db, const AnnotationsFile& file);

// Steps of one import on the write connection, inside the caller's
// transaction: the VOD's id and whether it was added.
Result<std::pair<int64_t, bool>> import_annotations(LibraryDb& db, const AnnotationsFile& file,
                                                    const std::optional<ImportedChat>& chat);

// The whole import: the VOD asked about checked, the file's length checked,
// `import_annotations` in a transaction of its own (or the caller's), then
// the full-text indexes compacted and the VOD read again.
Result<ImportedVod> store_annotations(LibraryDb& db, const ImportRequest& request);

// {"vod": …, "created": …}
nlohmann::ordered_json import_answer_json(const ImportedVod& imported);

}  // namespace wq
