/*
 * Pins the exact background colours and which GTK names count as dark, through plain calls that
 * need no display.
 */
#include "desktop/shell/window_theme.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(WindowThemeTest, BackgroundFollowsThemeAndUnknownIsLight) {
  EXPECT_EQ(window_background(Theme::dark), (Rgba{0x14, 0x14, 0x13, 255}));
  EXPECT_EQ(window_background(Theme::light), (Rgba{0xF4, 0xF4, 0xF2, 255}));
  EXPECT_EQ(window_background(std::nullopt), (Rgba{0xF4, 0xF4, 0xF2, 255}));
}

TEST(WindowThemeTest, GtkThemeNames) {
  EXPECT_EQ(theme_from_gtk("Adwaita", false), Theme::light);
  EXPECT_EQ(theme_from_gtk("Adwaita-dark", false), Theme::dark);
  EXPECT_EQ(theme_from_gtk("Adwaita:dark", false), Theme::dark);
  // "Dark" stands at the start with no separator, so a plain substring search would wrongly answer
  // dark.
  EXPECT_EQ(theme_from_gtk("Darkly", false), Theme::light);
  // The preference wins over a name that alone gives light.
  EXPECT_EQ(theme_from_gtk("Adwaita", true), Theme::dark);
}

}  // namespace
}  // namespace wq
