#pragma once
// Unguessable path tokens for the media server's routes.

#include <string>

#include "core/base/error.h"

namespace wq {

// 16 bytes from the operating system's random source as 32 lower-case
// hexadecimal characters; "random token: ..." when the source fails.
Result<std::string> random_token();

}  // namespace wq
