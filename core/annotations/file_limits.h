#pragma once
// What the readers of outside files (annotations files and the chat files
// beside them) share to bound a file and to word its refusal.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace wq {

// The longest text, in characters, that an outside file may hold.
inline constexpr std::size_t kLongestFileText = 10'000;

// Whether any string, or any member name, at any depth of the value is
// longer than `kLongestFileText` characters (Unicode scalar values). Walks
// with a stack of its own, depth first, and stops at the first hit; only
// texts of more than that many bytes have their characters counted.
bool has_long_text(const nlohmann::json& value);

// The number in decimal with "," between groups of three digits counted
// from the right: 2000 is "2,000", 100 stays "100".
std::string group_thousands(std::uint64_t number);

}  // namespace wq
