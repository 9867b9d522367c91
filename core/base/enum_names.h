#pragma once
// Enums written as text: each enum whose values are stored, sent or read as
// names keeps one table of {name, value} pairs beside its declaration, and
// these helpers read it both ways, so a name is written once.
//
//   inline constexpr EnumName<ThemeMode> theme_mode_names[] = {
//       {"system", ThemeMode::system}, {"light", ThemeMode::light}, {"dark", ThemeMode::dark}};
//   enum_name(theme_mode_names, ThemeMode::dark)  // "dark"
//   parse_enum(theme_mode_names, "light")         // ThemeMode::light

#include <optional>
#include <string>
#include <string_view>

namespace wq {

template <typename E>
struct EnumName {
  std::string_view name;
  E value;
};

// The name of the value; empty when the table lacks it.
template <typename E, typename Table>
constexpr std::string_view enum_name(const Table& table, E value) {
  for (const EnumName<E>& entry : table)
    if (entry.value == value) return entry.name;
  return {};
}

// The value of an exact name (case included); none for any other text.
template <typename Table>
constexpr auto parse_enum(const Table& table, std::string_view name) -> std::optional<decltype(table[0].value)> {
  for (const auto& entry : table)
    if (entry.name == name) return entry.value;
  return std::nullopt;
}

// The names for a message saying what is accepted: "`a`, `b`, `c`".
template <typename Table>
std::string enum_names_listed(const Table& table) {
  std::string listed;
  for (const auto& entry : table) {
    if (!listed.empty()) listed += ", ";
    listed += "`" + std::string(entry.name) + "`";
  }
  return listed;
}

}  // namespace wq
