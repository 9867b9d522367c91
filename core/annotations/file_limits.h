#pragma once
// What the readers of outside files (annotations files and the chat files
// beside them) share to bound a file and to word its refusal.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace wq {

// The longest text, in characters, that an outside file may hold.
inline constexpr std::size_t kLongestFileText = 10'000;

// The memory the value tree of an annotations file may take while it is
// read: twice what its 64 MiB of text may hold. The transcript's lines are
// not in the tree (each is read into its record as it comes and leaves it),
// so the rest of a file within the limits fits, while a file of tiny values
// stops early.
inline constexpr std::size_t kAnnotationsTreeBudget = 128ull << 20;
// What of a chat file's tree may be held at once: a message with the most
// parts of the longest texts fits.
inline constexpr std::size_t kChatFileHeldBudget = 64ull << 20;

// The reason given for a file whose tree would pass its budget: "reading it
// would take more than 128 MiB of memory".
std::string memory_budget_reason(std::size_t budget);

// Whether any string, or any member name, at any depth of the value is
// longer than `kLongestFileText` characters (Unicode scalar values). Walks
// with a stack of its own, depth first, and stops at the first hit; only
// texts of more than that many bytes have their characters counted.
bool has_long_text(const nlohmann::json& value);

// The number in decimal with "," between groups of three digits counted
// from the right: 2000 is "2,000", 100 stays "100".
std::string group_thousands(std::uint64_t number);

}  // namespace wq
