/*
 * Checks that one name table answers lookups by value and by name, including the misses.
 */
#include "core/base/enum_names.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

// `unnamed` has no row in shade_names, so a lookup by value can miss.
enum class Shade { light, dark, unnamed };
constexpr EnumName<Shade> shade_names[] = {{"light", Shade::light}, {"dark", Shade::dark}};

TEST(EnumNamesTest, ReadsTheOneTableBothWays) {
  for (const auto& [name, value] : shade_names) {
    EXPECT_EQ(enum_name(shade_names, value), name);
    EXPECT_EQ(parse_enum(shade_names, name), value);
  }
  EXPECT_EQ(enum_name(shade_names, Shade::unnamed), "");
  EXPECT_EQ(parse_enum(shade_names, "Dark"), std::nullopt);  // names are exact
  EXPECT_EQ(parse_enum(shade_names, ""), std::nullopt);
  EXPECT_EQ(enum_names_listed(shade_names), "`light`, `dark`");
  // Compiles only while parse_enum works in a constant expression.
  static_assert(parse_enum(shade_names, "dark") == Shade::dark);
}

}  // namespace
}  // namespace wq
