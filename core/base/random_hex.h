#pragma once
// Unguessable text: secrets and tokens made from the system's random source.

#include <cstddef>
#include <string>

#include "core/base/error.h"

namespace wq {

// `byte_count` bytes from the system's random source as twice as many
// lower-case hexadecimal digits.
Result<std::string> random_hex(std::size_t byte_count);

}  // namespace wq
