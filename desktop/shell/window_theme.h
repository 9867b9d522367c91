#pragma once
// Window themes and the background colours the window shows before the page
// paints (the same colours the page's first frame uses).

#include <cstdint>
#include <optional>
#include <string_view>

namespace wq {

enum class Theme { light, dark };

struct Rgba {
  uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Rgba&) const = default;
};

// #141413 for dark, #F4F4F2 for light; an unreadable theme counts as light.
Rgba window_background(std::optional<Theme> theme);

// The theme a GTK theme name implies ("Adwaita-dark", "Adwaita:dark").
Theme theme_from_gtk(std::string_view theme_name, bool prefer_dark);

}  // namespace wq
