#pragma once
// An annotations file on the user's disk, with the chat file that may lie
// beside it ("show.json" and "show.chat.json"): both read and checked, or
// neither. Nothing here touches the library.
//
// Each file is opened once and must be a regular file; the annotations file
// may hold at most 64 MiB and the chat file at most 1 GiB. The chat file is
// read in two streaming passes over its bytes (first its limits, then its
// messages), so its value tree is never held whole.

#include <cstdint>
#include <filesystem>
#include <optional>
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

struct DiskAnnotations {
  AnnotationsFile file;
  // The chat file's messages; none when there is no chat file (an empty
  // file list is still chat).
  std::optional<std::vector<ChatMessage>> chat;
};

// "show.chat.json" beside "show.json"; none for any other name, and for a
// name whose stem itself ends with ".chat".
std::optional<std::filesystem::path> chat_file_beside(const std::filesystem::path& annotations);

// The chat file's messages from its bytes; `shown` names the file in
// messages.
Result<std::vector<ChatMessage>> read_chat_file(std::string_view bytes, std::string_view shown);

// Both files read and checked, the first failure the answer.
Result<DiskAnnotations> read_disk_annotations(const std::filesystem::path& path);

}  // namespace wq
