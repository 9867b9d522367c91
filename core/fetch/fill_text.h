#pragma once
// Filling "{}" places of a fixed text in order (the standard library of our
// compiler has no std::format yet).

#include <initializer_list>
#include <string>
#include <string_view>

namespace wq {

// Each "{}" of `pattern` in turn takes the next value; places beyond the
// values stay empty.
inline std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  while (true) {
    const auto place = pattern.find("{}");
    if (place == std::string_view::npos) return out.append(pattern);
    out.append(pattern.substr(0, place));
    if (value != values.end()) out.append(*value++);
    pattern.remove_prefix(place + 2);
  }
}

}  // namespace wq
