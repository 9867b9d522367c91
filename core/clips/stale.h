#pragma once
// The error of a change made against an old revision of a clip.

#include <cstdint>

#include "core/base/error.h"

namespace wq {

// "That clip has changed since (revision {now}, not {base})." as an error of
// kind stale, so callers can tell it from other failures.
Error stale_error(int64_t clip, int64_t base, int64_t now);

}  // namespace wq
