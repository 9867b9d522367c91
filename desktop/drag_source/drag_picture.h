#pragma once
// The picture a drag shows under the pointer when it has none of its own:
// a 64 × 64 PNG, a white film frame with a play triangle on a violet rounded
// square, its hot spot at the centre.

#include <string>

namespace wq {

const std::string& built_in_drag_picture();

}  // namespace wq
