/*
 * Turns a theme into an opaque colour, and a GTK theme name plus a dark preference into a theme.
 */
#include "desktop/shell/window_theme.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace wq {

Rgba window_background(std::optional<Theme> theme) {
  if (theme == Theme::dark) return {20, 20, 19, 255};
  return {244, 244, 242, 255};
}

Theme theme_from_gtk(std::string_view theme_name, bool prefer_dark) {
  if (prefer_dark) return Theme::dark;
  std::string lowered(theme_name);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The name must end in "dark" after a separator: "Darkly" stays light, while "Adwaita-Dark",
  // lowered above, matches.
  if (lowered.ends_with("-dark") || lowered.ends_with(":dark") || lowered.ends_with("_dark"))
    return Theme::dark;
  return Theme::light;
}

}  // namespace wq
