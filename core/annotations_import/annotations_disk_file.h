#pragma once
// An annotations file on the user's disk, with the chat file that may lie
// beside it ("show.json" and "show.chat.json"): both read and checked, or
// neither. Nothing here touches the library.
//
// Each file is opened once and must be a regular file; the annotations file
// may hold at most 64 MiB and the chat file at most 1 GiB. The chat file is
// checked in one streaming pass over its bytes (its limits and every
// message), and its messages are read again, one at a time, while they are
// stored: neither its value tree nor its records are ever held whole, only
// its bytes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotations/annotation_records.h"
#include "core/base/error.h"
#include "core/chat/chat_records.h"

namespace wq {

inline constexpr std::uint64_t kMostAnnotationsFileBytes = 64ull << 20;
inline constexpr std::uint64_t kMostChatFileBytes = 1ull << 30;
inline constexpr std::size_t kMostChatFileMessages = 2'000'000;
inline constexpr std::size_t kMostMessageParts = 1'000;

// A chat file that passed every check: its bytes, and its name as shown.
struct ChatFile {
  std::string bytes;
  std::string shown;
};

struct DiskAnnotations {
  AnnotationsFile file;
  // The chat file; none when there is no chat file (an empty list is still
  // chat).
  std::optional<ChatFile> chat;
};

// "show.chat.json" beside "show.json"; none for any other name, and for a
// name whose stem itself ends with ".chat".
std::optional<std::filesystem::path> chat_file_beside(const std::filesystem::path& annotations);

// Checks a chat file's bytes whole: its limits first, the first offender
// winning, then every message; keeps none of them. `shown` names the file
// in messages.
Result<void> check_chat_file(std::string_view bytes, std::string_view shown);

// The messages of checked bytes, handed to `sink` one at a time in file
// order; the first it refuses ends the reading with its error.
using ChatMessageSink = std::function<Result<void>(ChatMessage)>;
Result<void> read_chat_messages(std::string_view bytes, std::string_view shown, const ChatMessageSink& sink);

// The chat file's messages from its bytes, checked and then collected.
Result<std::vector<ChatMessage>> read_chat_file(std::string_view bytes, std::string_view shown);

// Both files read and checked, the first failure the answer; an empty path
// is "Pick an annotations file to import.".
Result<DiskAnnotations> read_disk_annotations(const std::filesystem::path& path);

}  // namespace wq
